package bridgetest;

import static org.junit.Assert.*;

import com.msxml4._xml_error;
import java.util.ArrayList;
import java.util.List;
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
    // ------------------------------------------------------------------------------------------------------------
    // Late-bound rows:
    //   Java method | Java parameters ("-" for none) | DISPID | invoke | Java result [| omitted]
    // Parameters: String, Variant (dovedo.JComVariant), JComObject, int (VT_I4), INT (an int sent as VT_INT),
    //   boolean, String[] (in-out string), enum:<class> (enumeration argument), or a com.msxml4 interface name.
    // Results: void, String, Object, int, boolean, best (best-match Object), enum:<class>, or an interface name.
    // ------------------------------------------------------------------------------------------------------------

    static final Rows.Table TABLE = new Rows.Table("com.msxml4.", "var");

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

    static void iface(String name, String base, int ownCount, String... rows) {
        TABLE.late(name, base, ownCount, rows);
    }

    static void vtable(String name, int count, String... rows) {
        TABLE.early(name, count, rows);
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

    // ------------------------------------------------------------------------------------------------------------
    // Running the rows: late-bound answers 2000 + index, early-bound 3000 + index and their own text
    // ------------------------------------------------------------------------------------------------------------

    static final Rows.Samples LATE = new Rows.Samples() {
        @Override
        public int intAnswer(int index) {
            return 2000 + index;
        }

        @Override
        public int enumAnswer(int index) {
            return 1 + index % 5;
        }
    };

    static final Rows.Samples EARLY = new Rows.Samples() {
        @Override
        public int intAnswer(int index) {
            return 3000 + index;
        }

        @Override
        public String textAnswer(Rows.Row r, int index) {
            return "t" + index + "-" + r.method;
        }

        @Override
        public Object structure(String kind) {
            _xml_error e = new _xml_error();
            e._nLine = 3;
            e._pchBuf = "buffer";
            e._cchBuf = 6;
            e._ich = 2;
            e._pszFound = "found";
            e._pszExpected = "expected";
            return e;
        }
    };

    final Rows rows = new Rows(TABLE, LATE, EARLY);

    @After
    public void tearDown() {
        rows.close();
    }

    @Test
    public void everyNativeIsDeclaredAndRefusesAnUnboundProxy() {
        assertEquals("natives looked at", TABLE.nativeCount(), rows.declaredNatives(true));
    }

    /** The call frame, the write-back of every in-out string and the converted result. */
    @Test
    public void everyLateBoundNativeSendsItsRowAndConvertsItsResult() {
        assertTrue("rows were run", rows.runLate() > 0);
    }

    /** The slot, the words and the converted result; a row with booleans again with every boolean false. */
    @Test
    public void everyEarlyBoundNativeCallsItsSlotWithItsWords() {
        assertTrue("rows were run", rows.runEarly() > 0);
    }

    /** Null at each checked position, and out arrays of the wrong length. */
    @Test
    public void checkedPositionsRefuseNullAndCallNothing() {
        assertTrue("some checked positions were run", rows.nullPositions() > 0);
    }
}
