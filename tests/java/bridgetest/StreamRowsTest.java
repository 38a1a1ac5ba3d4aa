package bridgetest;

import static bridgetest.Fixture.*;
import static org.junit.Assert.*;

import com.msxml4._xml_error;
import comstandin.Call;
import comstandin.Servers;
import dovedo.JComException;
import dovedo.JComObject;
import dovedo.JComVariant;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import org.junit.After;
import org.junit.Test;

/**
 * The member rows of the stream, schema, transport, XSLT and older-document proxy classes, written down here a second
 * time from the interface descriptions and run against the library: every native of every class (repeated chain
 * members included) is looked up and called unbound; the late-bound ones against a dispatch recorder, the early-bound
 * ones against a slot recorder built from the expected words of each slot; and each checked argument position is
 * called with null (or with an out array of the wrong length).
 */
public class StreamRowsTest {
    static final String NULL_ARRAY = "Array of length 1 must be passed to retrieve out parameters, found null.";
    static final String BAD_LENGTH = "Array of length 1 must be passed for OUT parameters";
    static final int VT_BYREF_BSTR = 0x4008;

    // ------------------------------------------------------------------------------------------------------------
    // Late-bound rows:
    //   Java method | Java parameters ("-" for none) | DISPID | invoke | Java result [| omitted]
    // Parameters: String, Variant (dovedo.JComVariant), JComObject, int (VT_I4), INT (an int sent as VT_INT),
    //   boolean, String[] (in-out string), enum:<class> (enumeration argument), or a com.msxml4 interface name.
    // Results: void, String, Object, int, boolean, best (best-match Object), enum:<class>, or an interface name.
    // ------------------------------------------------------------------------------------------------------------

    static final Map<String, Iface> DISPATCH = new LinkedHashMap<>();

    /** The members of IXMLElement; IXMLElement2 has the same ones with itself wherever IXMLElement stands. */
    static final String[] XML_ELEMENT_ROWS = {
        "getTagName      | -                      | 65737 | get    | String",
        "setTagName      | String                 | 65737 | put    | void",
        "getParent       | -                      | 65738 | get    | IXMLElement",
        "setAttribute    | String, Variant        | 65739 | method | void",
        "getAttribute    | String                 | 65740 | method | Object",
        "removeAttribute | String                 | 65741 | method | void",
        "getChildren     | -                      | 65742 | get    | IXMLElementCollection",
        "getType         | -                      | 65743 | get    | int",
        "getText         | -                      | 65744 | get    | String",
        "setText         | String                 | 65744 | put    | void",
        "addChild        | IXMLElement, int, int  | 65745 | method | void",
        "removeChild     | IXMLElement            | 65746 | method | void",
    };

    static {
        // Automation SAX
        iface("IVBSAXXMLReader", null, 18,
                "getFeature        | String                | 1282 | method | boolean",
                "putFeature        | String, boolean       | 1283 | method | void",
                "getProperty       | String                | 1284 | method | Object",
                "putProperty       | String, Variant       | 1285 | method | void",
                "getEntityResolver | -                     | 1286 | get    | IVBSAXEntityResolver",
                "setEntityResolver | IVBSAXEntityResolver  | 1286 | putref | void",
                "getContentHandler | -                     | 1287 | get    | IVBSAXContentHandler",
                "setContentHandler | IVBSAXContentHandler  | 1287 | putref | void",
                "getDtdHandler     | -                     | 1288 | get    | IVBSAXDTDHandler",
                "setDtdHandler     | IVBSAXDTDHandler      | 1288 | putref | void",
                "getErrorHandler   | -                     | 1289 | get    | IVBSAXErrorHandler",
                "setErrorHandler   | IVBSAXErrorHandler    | 1289 | putref | void",
                "getBaseURL        | -                     | 1290 | get    | String",
                "setBaseURL        | String                | 1290 | put    | void",
                "getSecureBaseURL  | -                     | 1291 | get    | String",
                "setSecureBaseURL  | String                | 1291 | put    | void",
                "parse             | Variant               | 1292 | method | void",
                "parseURL          | String                | 1293 | method | void");
        iface("IVBSAXXMLFilter", null, 2,
                "getParent | -               | 1309 | get    | IVBSAXXMLReader",
                "setParent | IVBSAXXMLReader | 1309 | putref | void");
        iface("IVBSAXLocator", null, 4,
                "getColumnNumber | - | 1313 | get | int",
                "getLineNumber   | - | 1314 | get | int",
                "getPublicId     | - | 1315 | get | String",
                "getSystemId     | - | 1316 | get | String");
        iface("IVBSAXEntityResolver", null, 1,
                "resolveEntity | String[], String[] | 1319 | method | Object");
        iface("IVBSAXContentHandler", null, 11,
                "setDocumentLocator    | IVBSAXLocator                                | 1322 | putref | void",
                "startDocument         | -                                            | 1323 | method | void",
                "endDocument           | -                                            | 1324 | method | void",
                "startPrefixMapping    | String[], String[]                           | 1325 | method | void",
                "endPrefixMapping      | String[]                                     | 1326 | method | void",
                "startElement          | String[], String[], String[], IVBSAXAttributes | 1327 | method | void",
                "endElement            | String[], String[], String[]                 | 1328 | method | void",
                "characters            | String[]                                     | 1329 | method | void",
                "ignorableWhitespace   | String[]                                     | 1330 | method | void",
                "processingInstruction | String[], String[]                           | 1331 | method | void",
                "skippedEntity         | String[]                                     | 1332 | method | void");
        iface("IVBSAXDTDHandler", null, 2,
                "notationDecl       | String[], String[], String[]           | 1335 | method | void",
                "unparsedEntityDecl | String[], String[], String[], String[] | 1336 | method | void");
        iface("IVBSAXErrorHandler", null, 3,
                "error            | IVBSAXLocator, String[], int | 1339 | method | void",
                "fatalError       | IVBSAXLocator, String[], int | 1340 | method | void",
                "ignorableWarning | IVBSAXLocator, String[], int | 1341 | method | void");
        iface("IVBSAXAttributes", null, 12,
                "getLength         | -              | 1344 | get    | int",
                "getURI            | INT            | 1345 | method | String",
                "getLocalName      | INT            | 1346 | method | String",
                "getQName          | INT            | 1347 | method | String",
                "getIndexFromName  | String, String | 1348 | method | int",
                "getIndexFromQName | String         | 1349 | method | int",
                "getType           | INT            | 1350 | method | String",
                "getTypeFromName   | String, String | 1351 | method | String",
                "getTypeFromQName  | String         | 1352 | method | String",
                "getValue          | INT            | 1353 | method | String",
                "getValueFromName  | String, String | 1354 | method | String",
                "getValueFromQName | String         | 1355 | method | String");
        iface("IVBSAXLexicalHandler", null, 7,
                "startDTD    | String[], String[], String[] | 1358 | method | void",
                "endDTD      | -                            | 1359 | method | void",
                "startEntity | String[]                     | 1360 | method | void",
                "endEntity   | String[]                     | 1361 | method | void",
                "startCDATA  | -                            | 1362 | method | void",
                "endCDATA    | -                            | 1363 | method | void",
                "comment     | String[]                     | 1364 | method | void");
        iface("IVBSAXDeclHandler", null, 4,
                "elementDecl        | String[], String[]                               | 1367 | method | void",
                "attributeDecl      | String[], String[], String[], String[], String[] | 1368 | method | void",
                "internalEntityDecl | String[], String[]                               | 1369 | method | void",
                "externalEntityDecl | String[], String[], String[]                     | 1370 | method | void");

        // MX
        iface("IMXAttributes", null, 11,
                "addAttribute          | String, String, String, String, String      | 1373 | method | void",
                "addAttributeFromIndex | Variant, INT                                | 1383 | method | void",
                "clear                 | -                                           | 1374 | method | void",
                "removeAttribute       | INT                                         | 1375 | method | void",
                "setAttribute          | INT, String, String, String, String, String | 1376 | method | void",
                "setAttributes         | Variant                                     | 1377 | method | void",
                "setLocalName          | INT, String                                 | 1378 | method | void",
                "setQName              | INT, String                                 | 1379 | method | void",
                "setType               | INT, String                                 | 1380 | method | void",
                "setURI                | INT, String                                 | 1381 | method | void",
                "setValue              | INT, String                                 | 1382 | method | void");
        iface("IMXSchemaDeclHandler", null, 1,
                "schemaElementDecl | ISchemaElement | 1403 | method | void");
        iface("IVBMXNamespaceManager", null, 11,
                "setAllowOverride    | boolean              | 1406 | put    | void",
                "getAllowOverride    | -                    | 1406 | get    | boolean",
                "reset               | -                    | 1407 | method | void",
                "pushContext         | -                    | 1408 | method | void",
                "pushNodeContext     | IXMLDOMNode, boolean | 1409 | method | void",
                "popContext          | -                    | 1410 | method | void",
                "declarePrefix       | String, String       | 1411 | method | void",
                "getDeclaredPrefixes | -                    | 1412 | method | IMXNamespacePrefixes",
                "getPrefixes         | String               | 1413 | method | IMXNamespacePrefixes",
                "getURI              | String               | 1414 | method | Object",
                "getURIFromNode      | String, IXMLDOMNode  | 1415 | method | Object");
        iface("IMXNamespacePrefixes", null, 3,
                "getItem     | int | 0    | get | String",
                "getLength   | -   | 1416 | get | int",
                "get_newEnum | -   | -4   | get | best");
        iface("IMXWriter", null, 17,
                "setOutput                | Variant | 1385 | put    | void",
                "getOutput                | -       | 1385 | get    | Object",
                "setEncoding              | String  | 1387 | put    | void",
                "getEncoding              | -       | 1387 | get    | String",
                "setByteOrderMark         | boolean | 1388 | put    | void",
                "getByteOrderMark         | -       | 1388 | get    | boolean",
                "setIndent                | boolean | 1389 | put    | void",
                "getIndent                | -       | 1389 | get    | boolean",
                "setStandalone            | boolean | 1390 | put    | void",
                "getStandalone            | -       | 1390 | get    | boolean",
                "setOmitXMLDeclaration    | boolean | 1391 | put    | void",
                "getOmitXMLDeclaration    | -       | 1391 | get    | boolean",
                "setVersion               | String  | 1392 | put    | void",
                "getVersion               | -       | 1392 | get    | String",
                "setDisableOutputEscaping | boolean | 1393 | put    | void",
                "getDisableOutputEscaping | -       | 1393 | get    | boolean",
                "flush                    | -       | 1394 | method | void");
        iface("IMXReaderControl", null, 3,
                "abort   | - | 1398 | method | void",
                "resume  | - | 1399 | method | void",
                "suspend | - | 1400 | method | void");

        // schema object model
        iface("ISchemaItem", null, 7,
                "getName                | -          | 1457 | get    | String",
                "getNamespaceURI        | -          | 1459 | get    | String",
                "getSchema              | -          | 1467 | get    | ISchema",
                "getId                  | -          | 1440 | get    | String",
                "getItemType            | -          | 1446 | get    | enum:SOMITEMTYPE",
                "getUnhandledAttributes | -          | 1478 | get    | IVBSAXAttributes",
                "writeAnnotation        | JComObject | 1483 | method | boolean");
        iface("ISchemaParticle", "ISchemaItem", 2,
                "getMinOccurs | - | 1455 | get | Object",
                "getMaxOccurs | - | 1451 | get | Object");
        iface("ISchemaAny", "ISchemaParticle", 2,
                "getNamespaces      | - | 1458 | get | ISchemaStringCollection",
                "getProcessContents | - | 1463 | get | enum:SCHEMAPROCESSCONTENTS");
        iface("ISchemaModelGroup", "ISchemaParticle", 1,
                "getParticles | - | 1461 | get | ISchemaItemCollection");
        iface("ISchemaElement", "ISchemaParticle", 11,
                "getType                        | - | 1476 | get | ISchemaType",
                "getScope                       | - | 1469 | get | ISchemaComplexType",
                "getDefaultValue                | - | 1431 | get | String",
                "getFixedValue                  | - | 1438 | get | String",
                "getIsNillable                  | - | 1443 | get | boolean",
                "getIdentityConstraints         | - | 1441 | get | ISchemaItemCollection",
                "getSubstitutionGroup           | - | 1471 | get | ISchemaElement",
                "getSubstitutionGroupExclusions | - | 1472 | get | enum:SCHEMADERIVATIONMETHOD",
                "getDisallowedSubstitutions     | - | 1433 | get | enum:SCHEMADERIVATIONMETHOD",
                "getIsAbstract                  | - | 1442 | get | boolean",
                "getIsReference                 | - | 1444 | get | boolean");
        iface("ISchemaType", "ISchemaItem", 17,
                "getBaseTypes     | -      | 1428 | get    | ISchemaItemCollection",
                "getFinal         | -      | 1437 | get    | enum:SCHEMADERIVATIONMETHOD",
                "getVariety       | -      | 1480 | get    | enum:SCHEMATYPEVARIETY",
                "getDerivedBy     | -      | 1432 | get    | enum:SCHEMADERIVATIONMETHOD",
                "isValid          | String | 1445 | method | boolean",
                "getMinExclusive  | -      | 1452 | get    | String",
                "getMinInclusive  | -      | 1453 | get    | String",
                "getMaxExclusive  | -      | 1448 | get    | String",
                "getMaxInclusive  | -      | 1449 | get    | String",
                "getTotalDigits   | -      | 1475 | get    | Object",
                "getFractionDigits | -     | 1439 | get    | Object",
                "getLength        | -      | 1447 | get    | Object",
                "getMinLength     | -      | 1454 | get    | Object",
                "getMaxLength     | -      | 1450 | get    | Object",
                "getEnumeration   | -      | 1435 | get    | ISchemaStringCollection",
                "getWhitespace    | -      | 1482 | get    | enum:SCHEMAWHITESPACE",
                "getPatterns      | -      | 1462 | get    | ISchemaStringCollection");
        iface("ISchemaComplexType", "ISchemaType", 6,
                "getIsAbstract              | - | 1442 | get | boolean",
                "getAnyAttribute            | - | 1425 | get | ISchemaAny",
                "getAttributes              | - | 1427 | get | ISchemaItemCollection",
                "getContentType             | - | 1430 | get | enum:SCHEMACONTENTTYPE",
                "getContentModel            | - | 1429 | get | ISchemaModelGroup",
                "getProhibitedSubstitutions | - | 1464 | get | enum:SCHEMADERIVATIONMETHOD");
        iface("ISchema", "ISchemaItem", 9,
                "getTargetNamespace | - | 1474 | get | String",
                "getVersion         | - | 1481 | get | String",
                "getTypes           | - | 1477 | get | ISchemaItemCollection",
                "getElements        | - | 1434 | get | ISchemaItemCollection",
                "getAttributes      | - | 1427 | get | ISchemaItemCollection",
                "getAttributeGroups | - | 1426 | get | ISchemaItemCollection",
                "getModelGroups     | - | 1456 | get | ISchemaItemCollection",
                "getNotations       | - | 1460 | get | ISchemaItemCollection",
                "getSchemaLocations | - | 1468 | get | ISchemaStringCollection");
        iface("ISchemaAttribute", "ISchemaItem", 6,
                "getType         | - | 1476 | get | ISchemaType",
                "getScope        | - | 1469 | get | ISchemaComplexType",
                "getDefaultValue | - | 1431 | get | String",
                "getFixedValue   | - | 1438 | get | String",
                "getUse          | - | 1479 | get | enum:SCHEMAUSE",
                "getIsReference  | - | 1444 | get | boolean");
        iface("ISchemaAttributeGroup", "ISchemaItem", 2,
                "getAnyAttribute | - | 1425 | get | ISchemaAny",
                "getAttributes   | - | 1427 | get | ISchemaItemCollection");
        iface("ISchemaIdentityConstraint", "ISchemaItem", 3,
                "getSelector      | - | 1470 | get | String",
                "getFields        | - | 1436 | get | ISchemaStringCollection",
                "getReferencedKey | - | 1466 | get | ISchemaIdentityConstraint");
        iface("ISchemaNotation", "ISchemaItem", 2,
                "getSystemIdentifier | - | 1473 | get | String",
                "getPublicIdentifier | - | 1465 | get | String");
        iface("ISchemaItemCollection", null, 5,
                "getItem     | int            | 0    | get    | ISchemaItem",
                "itemByName  | String         | 1423 | method | ISchemaItem",
                "itemByQName | String, String | 1424 | method | ISchemaItem",
                "getLength   | -              | 1447 | get    | int",
                "get_newEnum | -              | -4   | get    | best");
        iface("ISchemaStringCollection", null, 3,
                "getItem     | int | 0    | get | String",
                "getLength   | -   | 1447 | get | int",
                "get_newEnum | -   | -4   | get | best");

        // HTTP requests
        iface("IXMLHTTPRequest", null, 18,
                "open                  | String, String                            | 1  | method | void | 3",
                "open                  | String, String, Variant                   | 1  | method | void | 2",
                "open                  | String, String, Variant, Variant          | 1  | method | void | 1",
                "open                  | String, String, Variant, Variant, Variant | 1  | method | void",
                "setRequestHeader      | String, String                            | 2  | method | void",
                "getResponseHeader     | String                                    | 3  | method | String",
                "getAllResponseHeaders | -                                         | 4  | method | String",
                "send                  | -                                         | 5  | method | void | 1",
                "send                  | Variant                                   | 5  | method | void",
                "abort                 | -                                         | 6  | method | void",
                "getStatus             | -                                         | 7  | get    | int",
                "getStatusText         | -                                         | 8  | get    | String",
                "getResponseXML        | -                                         | 9  | get    | best",
                "getResponseText       | -                                         | 10 | get    | String",
                "getResponseBody       | -                                         | 11 | get    | Object",
                "getResponseStream     | -                                         | 12 | get    | Object",
                "getReadyState         | -                                         | 13 | get    | int",
                "setOnreadystatechange | JComObject                                | 14 | put    | void");
        iface("IServerXMLHTTPRequest", "IXMLHTTPRequest", 5,
                "setTimeouts     | int, int, int, int                    | 15 | method | void",
                "waitForResponse | -                                     | 16 | method | boolean | 1",
                "waitForResponse | Variant                               | 16 | method | boolean",
                "getOption       | enum:SERVERXMLHTTP_OPTION             | 17 | method | Object",
                "setOption       | enum:SERVERXMLHTTP_OPTION, Variant    | 18 | method | void");
        iface("IServerXMLHTTPRequest2", "IServerXMLHTTPRequest", 4,
                "setProxy            | enum:SXH_PROXY_SETTING                   | 19 | method | void | 2",
                "setProxy            | enum:SXH_PROXY_SETTING, Variant          | 19 | method | void | 1",
                "setProxy            | enum:SXH_PROXY_SETTING, Variant, Variant | 19 | method | void",
                "setProxyCredentials | String, String                           | 20 | method | void");

        // XSLT
        iface("IXSLTemplate", null, 3,
                "setStylesheet   | IXMLDOMNode | 2 | putref | void",
                "getStylesheet   | -           | 2 | get    | IXMLDOMNode",
                "createProcessor | -           | 3 | method | IXSLProcessor");
        iface("IXSLProcessor", null, 14,
                "setInput         | Variant                 | 2  | put    | void",
                "getInput         | -                       | 2  | get    | Object",
                "getOwnerTemplate | -                       | 3  | get    | IXSLTemplate",
                "setStartMode     | String, String          | 4  | method | void",
                "getStartMode     | -                       | 5  | get    | String",
                "getStartModeURI  | -                       | 6  | get    | String",
                "setOutput        | Variant                 | 7  | put    | void",
                "getOutput        | -                       | 7  | get    | Object",
                "transform        | -                       | 8  | method | boolean",
                "reset            | -                       | 9  | method | void",
                "getReadyState    | -                       | 10 | get    | int",
                "addParameter     | String, Variant, String | 11 | method | void",
                "addObject        | JComObject, String      | 12 | method | void",
                "getStylesheet    | -                       | 13 | get    | IXMLDOMNode");

        // older document model and data-source control
        iface("IXMLDocument", null, 15,
                "getRoot             | -                | 65637 | get    | IXMLElement",
                "getFileSize         | -                | 65638 | get    | String",
                "getFileModifiedDate | -                | 65639 | get    | String",
                "getFileUpdatedDate  | -                | 65640 | get    | String",
                "getUrl              | -                | 65641 | get    | String",
                "setUrl              | String           | 65641 | put    | void",
                "getMimeType         | -                | 65642 | get    | String",
                "getReadyState       | -                | 65643 | get    | int",
                "getCharset          | -                | 65645 | get    | String",
                "setCharset          | String           | 65645 | put    | void",
                "getVersion          | -                | 65646 | get    | String",
                "getDoctype          | -                | 65647 | get    | String",
                "getDtdURL           | -                | 65648 | get    | String",
                "createElement       | Variant          | 65644 | method | IXMLElement | 1",
                "createElement       | Variant, Variant | 65644 | method | IXMLElement");
        iface("IXMLElement", null, 12, XML_ELEMENT_ROWS);
        List<String> element2 = new ArrayList<>();
        for (String r : XML_ELEMENT_ROWS) element2.add(standIn(r, "IXMLElement", "IXMLElement2"));
        element2.add("getAttributes | - | 65747 | get | IXMLElementCollection");
        iface("IXMLElement2", null, 13, element2.toArray(new String[0]));
        iface("IXMLAttribute", null, 2,
                "getName  | - | 65937 | get | String",
                "getValue | - | 65938 | get | String");
        iface("IXMLElementCollection", null, 6,
                "setLength   | int              | 65537 | put    | void",
                "getLength   | -                | 65537 | get    | int",
                "get_newEnum | -                | -4    | get    | best",
                "item        | -                | 65539 | method | best | 2",
                "item        | Variant          | 65539 | method | best | 1",
                "item        | Variant, Variant | 65539 | method | best");
        iface("IDSOControl", null, 5,
                "getXMLDocument       | -               | 65537 | get | IXMLDOMDocument",
                "setXMLDocument       | IXMLDOMDocument | 65537 | put | void",
                "getJavaDSOCompatible | -               | 65538 | get | int",
                "setJavaDSOCompatible | int             | 65538 | put | void",
                "getReadyState        | -               | -525  | get | int");
    }

    // ------------------------------------------------------------------------------------------------------------
    // Early-bound rows:
    //   Java method | Java parameters ("-" for none) | vtable slot | thunk arguments ("-" for none) | Java result
    // Parameters: chars (a counted character, Java short) and its count (Java int), char (an uncounted character,
    //   Java short), int, boolean, String, Variant, short[], int[], _xml_error, or a com.msxml4 interface name.
    // Thunk arguments: i4, i2, r8, r4, var, out. Results: void, String, Object, int, boolean, or an interface name.
    // ------------------------------------------------------------------------------------------------------------

    static final Map<String, VIface> VTABLE = new LinkedHashMap<>();

    static {
        vtable("ISAXDTDHandler", 2,
                "notationDecl       | chars, count, chars, count, chars, count               | 3 | i4, i4, i4, i4, i4, i4         | void",
                "unparsedEntityDecl | chars, count, chars, count, chars, count, chars, count | 4 | i4, i4, i4, i4, i4, i4, i4, i4 | void");
        vtable("ISAXLocator", 2,
                "getColumnNumber | - | 3 | out | int",
                "getLineNumber   | - | 4 | out | int");
        vtable("ISAXEntityResolver", 1,
                "resolveEntity | char, char | 3 | i4, i4, out | Object");
        vtable("ISAXLexicalHandler", 7,
                "startDTD    | chars, count, chars, count, chars, count | 3 | i4, i4, i4, i4, i4, i4 | void",
                "endDTD      | -                                        | 4 | -                      | void",
                "startEntity | chars, count                             | 5 | i4, i4                 | void",
                "endEntity   | chars, count                             | 6 | i4, i4                 | void",
                "startCDATA  | -                                        | 7 | -                      | void",
                "endCDATA    | -                                        | 8 | -                      | void",
                "comment     | chars, count                             | 9 | i4, i4                 | void");
        vtable("ISAXXMLFilter", 2,
                "getParent | -             | 21 | out | ISAXXMLReader",
                "putParent | ISAXXMLReader | 22 | i4  | void");
        vtable("ISAXAttributes", 3,
                "getLength         | -                          | 3 | out                 | int",
                "getIndexFromName  | chars, count, chars, count | 8 | i4, i4, i4, i4, out | int",
                "getIndexFromQName | chars, count               | 9 | i4, i4, out         | int");
        vtable("ISAXDeclHandler", 4,
                "elementDecl        | chars, count, chars, count | 3 | i4, i4, i4, i4 | void",
                "attributeDecl      | chars, count, chars, count, chars, count, chars, count, chars, count | 4 "
                        + "| i4, i4, i4, i4, i4, i4, i4, i4, i4, i4 | void",
                "internalEntityDecl | chars, count, chars, count               | 5 | i4, i4, i4, i4         | void",
                "externalEntityDecl | chars, count, chars, count, chars, count | 6 | i4, i4, i4, i4, i4, i4 | void");
        vtable("ISAXContentHandler", 11,
                "putDocumentLocator    | ISAXLocator | 3 | i4 | void",
                "startDocument         | -           | 4 | -  | void",
                "endDocument           | -           | 5 | -  | void",
                "startPrefixMapping    | chars, count, chars, count | 6 | i4, i4, i4, i4 | void",
                "endPrefixMapping      | chars, count               | 7 | i4, i4         | void",
                "startElement          | chars, count, chars, count, chars, count, ISAXAttributes | 8 "
                        + "| i4, i4, i4, i4, i4, i4, i4 | void",
                "endElement            | chars, count, chars, count, chars, count | 9 | i4, i4, i4, i4, i4, i4 | void",
                "characters            | chars, count               | 10 | i4, i4         | void",
                "ignorableWhitespace   | chars, count               | 11 | i4, i4         | void",
                "processingInstruction | chars, count, chars, count | 12 | i4, i4, i4, i4 | void",
                "skippedEntity         | chars, count               | 13 | i4, i4         | void");
        vtable("ISAXErrorHandler", 0);
        vtable("ISAXXMLReader", 16,
                "getFeature        | char               | 3  | i4, out | boolean",
                "putFeature        | char, boolean      | 4  | i4, i2  | void",
                "getProperty       | char               | 5  | i4, out | Object",
                "putProperty       | char, Variant      | 6  | i4, var | void",
                "getEntityResolver | -                  | 7  | out     | ISAXEntityResolver",
                "putEntityResolver | ISAXEntityResolver | 8  | i4      | void",
                "getContentHandler | -                  | 9  | out     | ISAXContentHandler",
                "putContentHandler | ISAXContentHandler | 10 | i4      | void",
                "getDTDHandler     | -                  | 11 | out     | ISAXDTDHandler",
                "putDTDHandler     | ISAXDTDHandler     | 12 | i4      | void",
                "getErrorHandler   | -                  | 13 | out     | ISAXErrorHandler",
                "putErrorHandler   | ISAXErrorHandler   | 14 | i4      | void",
                "putBaseURL        | char               | 16 | i4      | void",
                "putSecureBaseURL  | char               | 18 | i4      | void",
                "parse             | Variant            | 19 | var     | void",
                "parseURL          | char               | 20 | i4      | void");

        vtable("IMXNamespaceManager", 10,
                "putAllowOverride  | boolean                            | 3  | i2             | void",
                "getAllowOverride  | -                                  | 4  | out            | boolean",
                "reset             | -                                  | 5  | -              | void",
                "pushContext       | -                                  | 6  | -              | void",
                "pushNodeContext   | IXMLDOMNode, boolean               | 7  | i4, i2         | void",
                "popContext        | -                                  | 8  | -              | void",
                "declarePrefix     | char, char                         | 9  | i4, i4         | void",
                "getDeclaredPrefix | int, short[], int[]                | 10 | i4, i4, i4     | void",
                "getPrefix         | char, int, short[], int[]          | 11 | i4, i4, i4, i4 | void",
                "getURI            | char, IXMLDOMNode, short[], int[]  | 12 | i4, i4, i4, i4 | void");

        vtable("IXMLError", 1,
                "GetErrorInfo | _xml_error | 3 | i4 | void");
        vtable("IXMLDocument2", 16,
                "getRoot             | -                | 7  | out           | IXMLElement2",
                "getFileSize         | -                | 8  | out           | String",
                "getFileModifiedDate | -                | 9  | out           | String",
                "getFileUpdatedDate  | -                | 10 | out           | String",
                "getUrl              | -                | 11 | out           | String",
                "setUrl              | String           | 12 | i4            | void",
                "getMimeType         | -                | 13 | out           | String",
                "getReadyState       | -                | 14 | out           | int",
                "getCharset          | -                | 15 | out           | String",
                "setCharset          | String           | 16 | i4            | void",
                "getVersion          | -                | 17 | out           | String",
                "getDoctype          | -                | 18 | out           | String",
                "getDtdURL           | -                | 19 | out           | String",
                "createElement       | Variant, Variant | 20 | var, var, out | IXMLElement2",
                "getAsync            | -                | 21 | out           | boolean",
                "setAsync            | boolean          | 22 | i2            | void");
    }

    // ------------------------------------------------------------------------------------------------------------
    // The row model
    // ------------------------------------------------------------------------------------------------------------

    /** What the class-level checks need of either kind of row. */
    abstract static class Native {
        final String method;
        final String[] params;
        final String result;

        Native(String method, String params, String result) {
            this.method = method;
            this.params = params.equals("-") ? new String[0] : params.split("\\s*,\\s*");
            this.result = result;
        }

        Class<?>[] javaParams() {
            Class<?>[] c = new Class<?>[params.length];
            for (int i = 0; i < params.length; i++) c[i] = javaType(params[i]);
            return c;
        }

        Class<?> javaResult() {
            switch (result) {
                case "void": return void.class;
                case "String": return String.class;
                case "Object":
                case "best": return Object.class;
                case "int": return int.class;
                case "boolean": return boolean.class;
                default: return msxmlClass(result.startsWith("enum:") ? result.substring(5) : result);
            }
        }

        boolean interfaceResult() {
            return JComObject.class.isAssignableFrom(javaResult());
        }

        String signature() {
            return method + "(" + String.join(", ", params) + ")";
        }
    }

    /** A late-bound member. */
    static final class Row extends Native {
        final int dispid;
        final int flags;
        final int omitted;

        Row(String text) {
            this(text.split("\\|"), text);
        }

        private Row(String[] f, String text) {
            super(f[0].trim(), f[1].trim(), f[4].trim());
            if (f.length < 5 || f.length > 6) throw new IllegalArgumentException("bad row: " + text);
            dispid = Integer.parseInt(f[2].trim());
            switch (f[3].trim()) {
                case "method": flags = METHOD; break;
                case "get": flags = GET; break;
                case "put": flags = PUT; break;
                case "putref": flags = PUTREF; break;
                default: throw new IllegalArgumentException("bad invoke kind: " + text);
            }
            omitted = f.length == 6 ? Integer.parseInt(f[5].trim()) : 0;
            if ((flags == PUT || flags == PUTREF) && (params.length != 1 || !result.equals("void")))
                throw new IllegalArgumentException("a put takes one value and returns nothing: " + text);
        }

        boolean hasInOut() {
            return Arrays.asList(params).contains("String[]");
        }
    }

    /** An early-bound member. */
    static final class VRow extends Native {
        final int slot;
        final String[] kinds;

        VRow(String text) {
            this(text.split("\\|"), text);
        }

        private VRow(String[] f, String text) {
            super(f[0].trim(), f[1].trim(), f[4].trim());
            if (f.length != 5) throw new IllegalArgumentException("bad row: " + text);
            slot = Integer.parseInt(f[2].trim());
            String k = f[3].trim();
            kinds = k.equals("-") ? new String[0] : k.split("\\s*,\\s*");
            boolean out = !result.equals("void");
            if (kinds.length != params.length + (out ? 1 : 0))
                throw new IllegalArgumentException("one thunk argument per parameter, and out for a result: " + text);
            for (int i = 0; i < params.length; i++)
                if (!kinds[i].equals(kindOf(params[i])))
                    throw new IllegalArgumentException("parameter " + (i + 1) + " is " + params[i] + " but its thunk "
                            + "argument " + kinds[i] + ": " + text);
            if (out && !kinds[kinds.length - 1].equals("out"))
                throw new IllegalArgumentException("the out argument stands last: " + text);
        }

        /** The thunk kind of a Java parameter. */
        static String kindOf(String param) {
            switch (param) {
                case "boolean": return "i2";
                case "double": return "r8";
                case "float": return "r4";
                case "Variant": return "var";
                default: return "i4";
            }
        }

        /** The 32-bit stack words that the member takes. */
        int words() {
            int n = 0;
            for (String k : kinds) n += wordsOf(k);
            return n;
        }

        static int wordsOf(String kind) {
            switch (kind) {
                case "r8": return 2;
                case "var": return 4;
                default: return 1;
            }
        }
    }

    /** A late-bound interface: its base (whose whole chain its class repeats first) and its own rows. */
    static final class Iface {
        final String name;
        final String base;
        final List<Row> own = new ArrayList<>();

        Iface(String name, String base) {
            this.name = name;
            this.base = base;
        }

        List<Row> chain() {
            List<Row> all = new ArrayList<>();
            if (base != null) all.addAll(DISPATCH.get(base).chain());
            all.addAll(own);
            return all;
        }
    }

    /** An early-bound interface: its rows (none repeats a base's members). */
    static final class VIface {
        final String name;
        final List<VRow> rows = new ArrayList<>();

        VIface(String name) {
            this.name = name;
        }

        /** Words per slot for the slot recorder: -1 where the class has no member. */
        int[] words() {
            int max = 2;
            for (VRow r : rows) max = Math.max(max, r.slot);
            int[] w = new int[max + 1];
            Arrays.fill(w, -1);
            for (VRow r : rows) {
                if (w[r.slot] != -1) throw new IllegalStateException(name + ": slot " + r.slot + " written twice");
                w[r.slot] = r.words();
            }
            return w;
        }
    }

    static void iface(String name, String base, int ownCount, String... rows) {
        if (base != null && !DISPATCH.containsKey(base)) throw new IllegalStateException(base + " before " + name);
        Iface i = new Iface(name, base);
        for (String r : rows) i.own.add(new Row(r));
        if (i.own.size() != ownCount)
            throw new IllegalStateException(name + ": " + i.own.size() + " rows written, " + ownCount + " expected");
        DISPATCH.put(name, i);
    }

    static void vtable(String name, int count, String... rows) {
        VIface i = new VIface(name);
        for (String r : rows) i.rows.add(new VRow(r));
        if (i.rows.size() != count)
            throw new IllegalStateException(name + ": " + i.rows.size() + " rows written, " + count + " expected");
        i.words();
        VTABLE.put(name, i);
    }

    /** The row text with one interface name replaced by another in its parameters and result. */
    static String standIn(String row, String from, String to) {
        String[] f = row.split("\\|");
        for (int i : new int[] {1, 4}) {
            String[] parts = f[i].trim().split("\\s*,\\s*");
            for (int p = 0; p < parts.length; p++)
                if (parts[p].equals(from)) parts[p] = to;
            f[i] = " " + String.join(", ", parts) + " ";
        }
        return String.join("|", f);
    }

    static Class<?> javaType(String kind) {
        switch (kind) {
            case "String": return String.class;
            case "Variant": return JComVariant.class;
            case "JComObject": return JComObject.class;
            case "int":
            case "INT":
            case "count": return int.class;
            case "boolean": return boolean.class;
            case "double": return double.class;
            case "char":
            case "chars": return short.class;
            case "String[]": return String[].class;
            case "short[]": return short[].class;
            case "int[]": return int[].class;
            default: return msxmlClass(kind.startsWith("enum:") ? kind.substring(5) : kind);
        }
    }

    static Class<?> msxmlClass(String simple) {
        try {
            return Class.forName("com.msxml4." + simple);
        } catch (ClassNotFoundException e) {
            throw new AssertionError("no class com.msxml4." + simple, e);
        }
    }

    @SuppressWarnings("unchecked")
    static Class<? extends JComObject> proxyClass(String simple) {
        return (Class<? extends JComObject>) msxmlClass(simple);
    }

    static boolean isInterfaceKind(String kind) {
        return JComObject.class.isAssignableFrom(javaType(kind));
    }

    static String javaSig(String name, Class<?>[] types) {
        StringBuilder b = new StringBuilder(name).append('(');
        for (int i = 0; i < types.length; i++) b.append(i == 0 ? "" : ", ").append(types[i].getSimpleName());
        return b.append(')').toString();
    }

    // ------------------------------------------------------------------------------------------------------------
    // Running the rows
    // ------------------------------------------------------------------------------------------------------------

    final List<String> problems = new ArrayList<>();
    final List<JComObject> proxies = new ArrayList<>();

    @After
    public void tearDown() {
        releaseProxies();
        closeVariants();
    }

    void releaseProxies() {
        for (JComObject p : proxies) p.release();
        proxies.clear();
    }

    void problem(String cls, Native r, String what) {
        problems.add(cls + "." + r.signature() + ": " + what);
    }

    void check(String cls, Native r, String what, Object expected, Object actual) {
        if (expected == null ? actual != null : !expected.equals(actual))
            problem(cls, r, what + ": expected " + expected + " but was " + actual);
    }

    void reportProblems() {
        if (!problems.isEmpty())
            fail(problems.size() + " disagreement(s):\n  " + String.join("\n  ", problems));
    }

    void checkLeaks(Leaks leaks, String where) {
        try {
            leaks.check();
        } catch (AssertionError e) {
            problems.add(where + ": leak: " + e.getMessage());
        }
    }

    /** The row's native declared in the class itself, or null (and a problem) when there is none. */
    Method nativeOf(String cls, Native r) {
        Method m;
        try {
            m = proxyClass(cls).getDeclaredMethod(r.method, r.javaParams());
        } catch (NoSuchMethodException e) {
            problem(cls, r, "not declared in com.msxml4." + cls);
            return null;
        }
        if (!Modifier.isNative(m.getModifiers())) problem(cls, r, "declared but not native");
        return m;
    }

    /** Calls the method; returns {result, thrown}. */
    static Object[] invoke(Method m, Object self, Object[] args) {
        try {
            return new Object[] {m.invoke(self, args), null};
        } catch (InvocationTargetException e) {
            return new Object[] {null, e.getCause()};
        } catch (IllegalAccessException e) {
            throw new AssertionError(e);
        }
    }

    static JComObject fresh(Class<? extends JComObject> c) {
        try {
            return c.getDeclaredConstructor().newInstance();
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }

    static Object enumOf(String cls, int value) {
        try {
            return msxmlClass(cls).getConstructor(int.class).newInstance(value);
        } catch (ReflectiveOperationException e) {
            throw new AssertionError("enumeration " + cls + " has no (int) constructor", e);
        }
    }

    static Object enumValue(Object e) {
        try {
            return e.getClass().getField("value").get(e);
        } catch (ReflectiveOperationException x) {
            throw new AssertionError("enumeration " + e.getClass() + " has no value field", x);
        }
    }

    /** An interface argument: bound to the object, or unbound when object is 0. */
    JComObject proxyArg(String kind, int object) {
        Class<? extends JComObject> c = kind.equals("JComObject") ? JComObject.class : proxyClass(kind);
        JComObject p = object == 0 ? fresh(c) : bind(c, object);
        proxies.add(p);
        return p;
    }

    static int enumSample(int k) {
        return 20 + k;
    }

    /** The late-bound sample at 1-based position k. */
    Object dispatchArg(Native r, int k, int[] argObjects) {
        String kind = r.params[k - 1];
        switch (kind) {
            case "String": return "a" + k;
            case "Variant": return var("v" + k);
            case "int":
            case "INT": return 10 + k;
            case "boolean": return true;
            case "String[]": return new String[] {"s" + k};
            default:
                if (kind.startsWith("enum:")) return enumOf(kind.substring(5), enumSample(k));
                return proxyArg(kind, argObjects == null ? 0 : argObjects[k - 1]);
        }
    }

    /** A count sample: 1 and 0 by turns, so that both lengths a character argument may carry are sent. */
    static int countSample(int k) {
        return (k / 2) % 2 == 1 ? 1 : 0;
    }

    /** The early-bound sample at 1-based position k; booleans as given. */
    Object vtableArg(Native r, int k, int[] argObjects, boolean bool) {
        String kind = r.params[k - 1];
        switch (kind) {
            case "char":
            case "chars": return (short) ('a' + k);
            case "count": return countSample(k);
            case "int": return 10 + k;
            case "boolean": return bool;
            case "String": return "a" + k;
            case "Variant": return var(40 + k);
            case "short[]": return new short[] {(short) 'q'};
            case "int[]": return new int[] {1};
            case "_xml_error": {
                _xml_error e = new _xml_error();
                e._nLine = 3;
                e._pchBuf = "buffer";
                e._cchBuf = 6;
                e._ich = 2;
                e._pszFound = "found";
                e._pszExpected = "expected";
                return e;
            }
            default: return proxyArg(kind, argObjects == null ? 0 : argObjects[k - 1]);
        }
    }

    Object[] dispatchArgs(Native r, int[] argObjects) {
        Object[] a = new Object[r.params.length];
        for (int k = 1; k <= a.length; k++) a[k - 1] = dispatchArg(r, k, argObjects);
        return a;
    }

    Object[] vtableArgs(Native r, int[] argObjects, boolean bool) {
        Object[] a = new Object[r.params.length];
        for (int k = 1; k <= a.length; k++) a[k - 1] = vtableArg(r, k, argObjects, bool);
        return a;
    }

    static int maxParams() {
        int n = 0;
        for (Iface i : DISPATCH.values())
            for (Row r : i.own) n = Math.max(n, r.params.length);
        for (VIface i : VTABLE.values())
            for (VRow r : i.rows) n = Math.max(n, r.params.length);
        return n;
    }

    /** Distinct recorders, one per argument position, so that the order of interface arguments is visible. */
    static int[] newRecorders(int n) {
        int[] r = new int[n];
        for (int k = 0; k < n; k++) r[k] = Servers.newRecorder(new String[0]);
        return r;
    }

    static void releaseAll(int[] objects) {
        for (int o : objects) Servers.release(o);
    }

    // ------------------------------------------------------------------------------------------------------------
    // A: every native is declared in its class, is native, has its result type and refuses an unbound proxy
    // ------------------------------------------------------------------------------------------------------------

    @Test
    public void everyNativeIsDeclaredAndRefusesAnUnboundProxy() {
        int natives = 0, expectedNatives = 0;
        Map<String, List<? extends Native>> classes = new LinkedHashMap<>();
        for (Iface i : DISPATCH.values()) classes.put(i.name, i.chain());
        for (VIface i : VTABLE.values()) classes.put(i.name, i.rows);
        for (Map.Entry<String, List<? extends Native>> e : classes.entrySet()) {
            String name = e.getKey();
            boolean early = VTABLE.containsKey(name);
            Class<? extends JComObject> cls = proxyClass(name);
            Set<String> expected = new TreeSet<>();
            for (Native r : e.getValue()) {
                expectedNatives++;
                if (!expected.add(javaSig(r.method, r.javaParams())))
                    problem(name, r, "written twice in the expected rows");
                Method m = nativeOf(name, r);
                if (m == null) continue;
                natives++;
                check(name, r, "Java result type", r.javaResult(), m.getReturnType());
                Object[] args = early ? vtableArgs(r, null, true) : dispatchArgs(r, null);
                Object[] out = invoke(m, fresh(cls), args);
                Throwable t = (Throwable) out[1];
                if (!(t instanceof NullPointerException))
                    problem(name, r, "unbound proxy: expected NullPointerException but got " + t);
                else
                    check(name, r, "unbound proxy's text", "Uninitialized JComObject", t.getMessage());
                releaseProxies();
                closeVariants();
            }
            Set<String> declared = new TreeSet<>();
            boolean load = false;
            for (Method m : cls.getDeclaredMethods()) {
                if (!Modifier.isNative(m.getModifiers())) continue;
                if (m.getName().equals("__JComLoad")) {
                    load = true;
                    continue;
                }
                declared.add(javaSig(m.getName(), m.getParameterTypes()));
            }
            if (!load) problems.add(name + ": declares no native __JComLoad");
            Set<String> extra = new TreeSet<>(declared);
            extra.removeAll(expected);
            Set<String> missing = new TreeSet<>(expected);
            missing.removeAll(declared);
            if (!extra.isEmpty()) problems.add(name + ": natives not in the expected rows: " + extra);
            if (!missing.isEmpty()) problems.add(name + ": expected natives not declared: " + missing);
        }
        reportProblems();
        assertEquals("natives looked at", expectedNatives, natives);
    }

    // ------------------------------------------------------------------------------------------------------------
    // B: every late-bound native against a recorder — the call frame, the write-back and the converted result
    // ------------------------------------------------------------------------------------------------------------

    @Test
    public void everyLateBoundNativeSendsItsRowAndConvertsItsResult() {
        int rows = 0;
        for (Iface i : DISPATCH.values()) {
            Leaks leaks = new Leaks();
            int target = Servers.newRecorder(new String[0]);
            int[] argObjects = newRecorders(maxParams());
            int resultObject = Servers.newRecorder(new String[0]);
            JComObject proxy = bind(proxyClass(i.name), target);
            int index = 0;
            for (Row r : i.chain()) {
                index++;
                Method m = nativeOf(i.name, r);
                if (m != null) {
                    runLateBound(i.name, r, m, proxy, target, argObjects, resultObject, index);
                    rows++;
                }
                Servers.replyByRef(target, null);
                releaseProxies();
                closeVariants();
            }
            Servers.reply(target, 0, null);
            proxy.release();
            if (Servers.refs(target) != 1)
                problems.add(i.name + ": the proxy's reference should be the only one left on the target, refs "
                        + Servers.refs(target));
            Servers.release(target);
            releaseAll(argObjects);
            Servers.release(resultObject);
            checkLeaks(leaks, i.name);
        }
        reportProblems();
        assertTrue("rows were run", rows > 0);
    }

    /** Scripts the recorder's answer for the row's result kind. */
    void scriptDispatchReply(Row r, int target, int resultObject, int intResult, int enumResult, String textResult) {
        switch (r.result) {
            case "String":
            case "Object":
                Servers.reply(target, 0, var(textResult));
                break;
            case "int":
                Servers.reply(target, 0, var(intResult));
                break;
            case "boolean":
                Servers.reply(target, 0, varOf(VT_BOOL, 1));
                break;
            case "void":
                Servers.reply(target, 0, null);
                break;
            default:
                if (r.result.startsWith("enum:")) {
                    Servers.reply(target, 0, var(enumResult));
                } else {
                    try (JComVariant v = objVariant(resultObject)) {
                        Servers.reply(target, 0, v);
                    }
                }
        }
    }

    private void runLateBound(String cls, Row r, Method m, JComObject proxy, int target, int[] argObjects,
            int resultObject, int index) {
        int intResult = 2000 + index;
        int enumResult = 1 + index % 5;
        String textResult = "r" + index + "-" + r.method;
        scriptDispatchReply(r, target, resultObject, intResult, enumResult, textResult);
        int callsBefore = Servers.callCount(target);
        int resultRefs = Servers.refs(resultObject);
        Object[] args = dispatchArgs(r, argObjects);
        Object[] out = invoke(m, proxy, args);
        if (out[1] != null) {
            problem(cls, r, "the call threw " + out[1]);
            return;
        }
        if (Servers.callCount(target) != callsBefore + 1) {
            problem(cls, r, "expected one call on the proxy's pointer, saw " + (Servers.callCount(target) - callsBefore));
            return;
        }
        Call c = Servers.lastCall(target);
        check(cls, r, "DISPID", r.dispid, c.dispid);
        check(cls, r, "invoke flags", r.flags, c.flags);
        int n = r.params.length + r.omitted;
        check(cls, r, "cArgs", n, c.cArgs);
        boolean put = r.flags == PUT || r.flags == PUTREF;
        check(cls, r, "cNamedArgs", put ? 1 : 0, c.cNamedArgs);
        check(cls, r, "named DISPIDs", put ? "[-3]" : "[]", Arrays.toString(c.named));
        if (n == 0) check(cls, r, "rgvarg null without arguments", true, c.argsNull);
        if (c.cArgs == n && c.vt != null && c.vt.length == n) {
            for (int e = 0; e < r.omitted; e++) {
                check(cls, r, "element " + e + " (left out) vt", VT_ERROR, c.vt[e]);
                check(cls, r, "element " + e + " (left out) scode", DISP_E_PARAMNOTFOUND, c.intArg(e));
            }
            for (int k = 1; k <= r.params.length; k++) checkDispatchArg(cls, r, c, k, n - k, argObjects);
        } else {
            problem(cls, r, "argument array of " + (c.vt == null ? "null" : c.vt.length) + " elements, cArgs "
                    + c.cArgs + ", expected " + n);
        }
        for (int k = 1; k <= r.params.length; k++)
            if (r.params[k - 1].equals("String[]"))
                check(cls, r, "in-out argument " + k + " after a call that left it alone", "s" + k,
                        ((String[]) args[k - 1])[0]);
        checkDispatchResult(cls, r, m, proxy, target, argObjects, out[0], resultObject, resultRefs, intResult,
                enumResult, textResult);
        if (r.hasInOut()) checkWriteBack(cls, r, m, proxy, target, argObjects, resultObject, index);
    }

    private void checkDispatchArg(String cls, Row r, Call c, int k, int e, int[] argObjects) {
        String kind = r.params[k - 1];
        String where = "element " + e + " (argument " + k + ", " + kind + ")";
        switch (kind) {
            case "String":
                check(cls, r, where + " vt", VT_BSTR, c.vt[e]);
                check(cls, r, where + " text", "a" + k, c.text[e]);
                break;
            case "Variant":
                check(cls, r, where + " vt (of the copy)", VT_BSTR, c.vt[e]);
                check(cls, r, where + " text", "v" + k, c.text[e]);
                break;
            case "int":
                check(cls, r, where + " vt", VT_I4, c.vt[e]);
                check(cls, r, where + " value", 10 + k, c.intArg(e));
                break;
            case "INT":
                check(cls, r, where + " vt", VT_INT, c.vt[e]);
                check(cls, r, where + " value", 10 + k, c.intArg(e));
                break;
            case "boolean":
                check(cls, r, where + " vt", VT_BOOL, c.vt[e]);
                check(cls, r, where + " value", -1, c.intArg(e));
                break;
            case "String[]":
                check(cls, r, where + " vt", VT_BYREF_BSTR, c.vt[e]);
                check(cls, r, where + " text", "s" + k, c.text[e]);
                break;
            default:
                if (kind.startsWith("enum:")) {
                    check(cls, r, where + " vt", VT_I4, c.vt[e]);
                    check(cls, r, where + " value", enumSample(k), c.intArg(e));
                } else {
                    check(cls, r, where + " vt", VT_DISPATCH, c.vt[e]);
                    check(cls, r, where + " pointer", argObjects[k - 1], c.intArg(e));
                }
        }
    }

    private void checkDispatchResult(String cls, Row r, Method m, JComObject proxy, int target, int[] argObjects,
            Object result, int resultObject, int resultRefs, int intResult, int enumResult, String textResult) {
        switch (r.result) {
            case "void":
                check(cls, r, "void result", null, result);
                return;
            case "String":
            case "Object":
                check(cls, r, r.result + " result", textResult, result);
                return;
            case "int":
                check(cls, r, "int result", intResult, result);
                return;
            case "boolean": {
                check(cls, r, "boolean result of VARIANT_BOOL 1", Boolean.TRUE, result);
                Servers.reply(target, 0, varOf(VT_BOOL, 0));
                Object[] again = invoke(m, proxy, dispatchArgs(r, argObjects));
                if (again[1] != null) problem(cls, r, "second call threw " + again[1]);
                else check(cls, r, "boolean result of VARIANT_BOOL 0", Boolean.FALSE, again[0]);
                return;
            }
            case "best": {
                if (!(result instanceof JComObject)) {
                    problem(cls, r, "best-match result: expected a proxy but was " + result);
                    return;
                }
                JComObject p = (JComObject) result;
                check(cls, r, "best-match result pointer", resultObject, p.comId);
                check(cls, r, "references held by the best-match proxy", resultRefs + 1, Servers.refs(resultObject));
                p.release();
                return;
            }
            default:
                if (r.result.startsWith("enum:")) {
                    Class<?> ec = r.javaResult();
                    if (result == null || result.getClass() != ec) {
                        problem(cls, r, "enumeration result: expected a " + ec.getName() + " but was "
                                + (result == null ? "null" : result.getClass().getName()));
                        return;
                    }
                    check(cls, r, "enumeration result value", enumResult, enumValue(result));
                    return;
                }
                if (result == null) {
                    problem(cls, r, "interface result: null");
                    return;
                }
                check(cls, r, "interface result class", r.javaResult(), result.getClass());
                if (result instanceof JComObject) {
                    JComObject p = (JComObject) result;
                    check(cls, r, "interface result pointer", resultObject, p.comId);
                    check(cls, r, "references held by the result proxy", resultRefs + 1, Servers.refs(resultObject));
                    p.release();
                }
        }
    }

    /** A second call whose member writes new text through every by-reference string: the arrays take it. */
    private void checkWriteBack(String cls, Row r, Method m, JComObject proxy, int target, int[] argObjects,
            int resultObject, int index) {
        String replaced = "w" + index + "-" + r.method;
        scriptDispatchReply(r, target, resultObject, 0, 1, "again");
        Servers.replyByRef(target, replaced);
        int bstrs = Servers.liveBstrs();
        Object[] args = dispatchArgs(r, argObjects);
        Object[] out = invoke(m, proxy, args);
        Servers.replyByRef(target, null);
        if (out[1] != null) {
            problem(cls, r, "the write-back call threw " + out[1]);
            return;
        }
        if (out[0] instanceof JComObject) ((JComObject) out[0]).release();
        for (int k = 1; k <= r.params.length; k++)
            if (r.params[k - 1].equals("String[]"))
                check(cls, r, "in-out argument " + k + " after the member replaced it", replaced,
                        ((String[]) args[k - 1])[0]);
        check(cls, r, "live BSTRs after the write-back call", bstrs, Servers.liveBstrs());
    }

    // ------------------------------------------------------------------------------------------------------------
    // C: every early-bound native against a slot recorder — its slot, its words and its converted result
    // ------------------------------------------------------------------------------------------------------------

    @Test
    public void everyEarlyBoundNativeCallsItsSlotWithItsWords() {
        int rows = 0;
        for (VIface i : VTABLE.values()) {
            Leaks leaks = new Leaks();
            int target = Servers.newSlotRecorder(new String[0], i.words());
            int[] argObjects = newRecorders(maxParams());
            int resultObject = Servers.newRecorder(new String[0]);
            JComObject proxy = bind(proxyClass(i.name), target);
            int index = 0;
            for (VRow r : i.rows) {
                index++;
                Method m = nativeOf(i.name, r);
                if (m != null) {
                    runEarlyBound(i.name, r, m, proxy, target, argObjects, resultObject, index);
                    rows++;
                }
                releaseProxies();
                closeVariants();
            }
            Servers.replyOut(target, (char) 0);
            Servers.reply(target, 0, null);
            proxy.release();
            if (Servers.refs(target) != 1)
                problems.add(i.name + ": the proxy's reference should be the only one left on the target, refs "
                        + Servers.refs(target));
            Servers.release(target);
            releaseAll(argObjects);
            Servers.release(resultObject);
            checkLeaks(leaks, i.name);
        }
        reportProblems();
        assertTrue("rows were run", rows > 0);
    }

    static char outKind(String result) {
        switch (result) {
            case "void": return 0;
            case "int": return 'I';
            case "boolean": return 'Z';
            case "String": return 'L';
            case "Object": return 'V';
            default: return 'P';
        }
    }

    private void runEarlyBound(String cls, VRow r, Method m, JComObject proxy, int target, int[] argObjects,
            int resultObject, int index) {
        int intResult = 3000 + index;
        String textResult = "t" + index + "-" + r.method;
        switch (r.result) {
            case "void": Servers.reply(target, 0, null); break;
            case "int": Servers.reply(target, 0, var(intResult)); break;
            case "boolean": Servers.reply(target, 0, varOf(VT_BOOL, 1)); break;
            case "String":
            case "Object": Servers.reply(target, 0, var(textResult)); break;
            default:
                try (JComVariant v = objVariant(resultObject)) {
                    Servers.reply(target, 0, v);
                }
        }
        Servers.replyOut(target, outKind(r.result));
        int resultRefs = Servers.refs(resultObject);
        Object[] out = callEarly(cls, r, m, proxy, target, argObjects, true);
        if (out == null) return;
        Object result = out[0];
        switch (r.result) {
            case "void":
                check(cls, r, "void result", null, result);
                break;
            case "int":
                check(cls, r, "int result", intResult, result);
                break;
            case "String":
            case "Object":
                check(cls, r, r.result + " result", textResult, result);
                break;
            case "boolean":
                check(cls, r, "boolean result of VARIANT_BOOL 1", Boolean.TRUE, result);
                break;
            default:
                if (result == null) {
                    problem(cls, r, "interface result: null");
                    break;
                }
                check(cls, r, "interface result class", r.javaResult(), result.getClass());
                if (result instanceof JComObject) {
                    JComObject p = (JComObject) result;
                    check(cls, r, "interface result pointer", resultObject, p.comId);
                    check(cls, r, "references held by the result proxy", resultRefs + 1, Servers.refs(resultObject));
                    p.release();
                }
        }
        boolean booleans = Arrays.asList(r.params).contains("boolean");
        if (booleans || r.result.equals("boolean")) {
            if (r.result.equals("boolean")) Servers.reply(target, 0, varOf(VT_BOOL, 0));
            Object[] again = callEarly(cls, r, m, proxy, target, argObjects, false);
            if (again != null && r.result.equals("boolean"))
                check(cls, r, "boolean result of VARIANT_BOOL 0", Boolean.FALSE, again[0]);
        }
        Servers.replyOut(target, (char) 0);
    }

    /** One call with the row's samples; checks its slot and words; returns {result} or null after a problem. */
    private Object[] callEarly(String cls, VRow r, Method m, JComObject proxy, int target, int[] argObjects,
            boolean bool) {
        int callsBefore = Servers.callCount(target);
        Object[] out = invoke(m, proxy, vtableArgs(r, argObjects, bool));
        String pass = bool ? "" : " (booleans false)";
        if (out[1] != null) {
            problem(cls, r, "the call" + pass + " threw " + out[1]);
            return null;
        }
        if (Servers.callCount(target) != callsBefore + 1) {
            problem(cls, r, "expected one call" + pass + " on the proxy's pointer, saw "
                    + (Servers.callCount(target) - callsBefore));
            return null;
        }
        Call c = Servers.lastCall(target);
        check(cls, r, "vtable slot" + pass, r.slot, c.slot);
        if (c.slot != r.slot) return null;
        check(cls, r, "stack words" + pass, r.words(), c.cArgsOf());
        if (c.cArgsOf() != r.words()) return null;
        int w = 0;
        for (int k = 1; k <= r.params.length; k++) {
            String kind = r.params[k - 1];
            String where = "word " + w + " (argument " + k + ", " + kind + ")";
            switch (kind) {
                case "count":
                    check(cls, r, where + " count", countSample(k), c.intArg(w));
                    break;
                case "int":
                    check(cls, r, where + " value", 10 + k, c.intArg(w));
                    break;
                case "boolean":
                    check(cls, r, where + " VARIANT_BOOL" + pass, bool ? 0xFFFF : 0, c.intArg(w) & 0xFFFF);
                    break;
                case "Variant":
                    check(cls, r, where + " vt of the VARIANT by value", VT_I4, c.intArg(w) & 0xFFFF);
                    check(cls, r, where + " value of the VARIANT by value", 40 + k, c.intArg(w + 2));
                    break;
                case "char":
                case "chars":
                case "String":
                case "short[]":
                case "int[]":
                case "_xml_error":
                    if (c.intArg(w) == 0) problem(cls, r, where + ": expected an address but was 0");
                    break;
                default:
                    check(cls, r, where + " pointer", argObjects[k - 1], c.intArg(w));
            }
            w += VRow.wordsOf(r.kinds[k - 1]);
        }
        if (!r.result.equals("void") && c.intArg(w) == 0)
            problem(cls, r, "word " + w + " (the out pointer): expected an address but was 0");
        return new Object[] {out[0]};
    }

    // ------------------------------------------------------------------------------------------------------------
    // D: null at each checked position, and out arrays of the wrong length
    // ------------------------------------------------------------------------------------------------------------

    /** What to pass at a checked position, and what the caller then sees. */
    static final class Refusal {
        final Object value;
        final Class<? extends Throwable> thrown;
        final String text;
        final String what;

        Refusal(String what, Object value, Class<? extends Throwable> thrown, String text) {
            this.what = what;
            this.value = value;
            this.thrown = thrown;
            this.text = text;
        }
    }

    static List<Refusal> refusals(String kind, int k, boolean early) {
        List<Refusal> l = new ArrayList<>();
        switch (kind) {
            case "String[]":
                l.add(new Refusal("null array", null, NullPointerException.class, NULL_ARRAY));
                l.add(new Refusal("empty array", new String[0], JComException.class, BAD_LENGTH));
                l.add(new Refusal("array of two", new String[] {"x", "y"}, JComException.class, BAD_LENGTH));
                break;
            case "short[]":
                l.add(new Refusal("null array", null, NullPointerException.class, NULL_ARRAY));
                l.add(new Refusal("empty array", new short[0], JComException.class, BAD_LENGTH));
                l.add(new Refusal("array of two", new short[2], JComException.class, BAD_LENGTH));
                break;
            case "int[]":
                l.add(new Refusal("null array", null, NullPointerException.class, NULL_ARRAY));
                l.add(new Refusal("empty array", new int[0], JComException.class, BAD_LENGTH));
                l.add(new Refusal("array of two", new int[2], JComException.class, BAD_LENGTH));
                break;
            case "Variant":
                // the early-bound frame does not check its VARIANT arguments
                if (!early) l.add(new Refusal("null", null, NullPointerException.class, "Argument " + k + " is null"));
                break;
            default:
                if (isInterfaceKind(kind))
                    l.add(new Refusal("null", null, NullPointerException.class,
                            early ? "Null Argument" : "Argument " + k + " is null"));
        }
        return l;
    }

    @Test
    public void checkedPositionsRefuseNullAndCallNothing() {
        int positions = 0;
        Map<String, List<? extends Native>> classes = new LinkedHashMap<>();
        for (Iface i : DISPATCH.values()) classes.put(i.name, i.chain());
        for (VIface i : VTABLE.values()) classes.put(i.name, i.rows);
        for (Map.Entry<String, List<? extends Native>> e : classes.entrySet()) {
            String name = e.getKey();
            boolean early = VTABLE.containsKey(name);
            Leaks leaks = new Leaks();
            int target = early ? Servers.newSlotRecorder(new String[0], VTABLE.get(name).words())
                    : Servers.newRecorder(new String[0]);
            int[] argObjects = newRecorders(maxParams());
            JComObject proxy = bind(proxyClass(name), target);
            Servers.reply(target, 0, null);
            for (Native r : e.getValue()) {
                Method m = nativeOf(name, r);
                if (m == null) continue;
                for (int k = 1; k <= r.params.length; k++) {
                    for (Refusal f : refusals(r.params[k - 1], k, early)) {
                        positions++;
                        int bstrs = Servers.liveBstrs();
                        int calls = Servers.callCount(target);
                        Object[] args = early ? vtableArgs(r, argObjects, true) : dispatchArgs(r, argObjects);
                        args[k - 1] = f.value;
                        Throwable t = (Throwable) invoke(m, proxy, args)[1];
                        String where = f.what + " as argument " + k;
                        if (t == null || t.getClass() != f.thrown)
                            problem(name, r, where + ": expected " + f.thrown.getName() + " but got " + t);
                        else
                            check(name, r, where + ": text", f.text, t.getMessage());
                        check(name, r, "calls after a " + where, calls, Servers.callCount(target));
                        for (int j = 1; j <= r.params.length; j++)
                            if (j != k && args[j - 1] instanceof String[])
                                check(name, r, "in-out argument " + j + " after a refused " + where, "s" + j,
                                        ((String[]) args[j - 1])[0]);
                        releaseProxies();
                        closeVariants();
                        check(name, r, "live BSTRs after a " + where, bstrs, Servers.liveBstrs());
                    }
                }
            }
            proxy.release();
            Servers.release(target);
            releaseAll(argObjects);
            checkLeaks(leaks, name);
        }
        reportProblems();
        assertTrue("some checked positions were run", positions > 0);
    }
}
