package bridgetest;

import static bridgetest.Fixture.*;
import static org.junit.Assert.*;

import com.vrelmo.sorvendaeditctrl2.QelEditorCtrl;
import com.vrelmo.sorvendaeditctrl2._IQelEditorEvents;
import comstandin.Servers;
import dovedo.JComEventListener;
import dovedo.JComObject;
import dovedo.JComVariant;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.After;
import org.junit.Test;

/**
 * The member rows of the editor control's sixteen proxy classes, written down a second time from the interface
 * descriptions and run against the library: late-bound members against a dispatch recorder, early-bound members
 * against a slot recorder that sees each member's raw stack words, and the control's event sink in both modes.
 */
public class TextbridgeRowsTest {
    static final String PKG = "com.vrelmo.sorvendaeditctrl2.";
    static final String LIB = "libtextbridge.so";

    /** The interface identities, as the proxies' __JComLoad query them. */
    static final Map<String, String> IIDS = new LinkedHashMap<>();

    static {
        IIDS.put("IQelEditorCtrl", "{AAAA0DA1-0054-449D-BAE6-6B66EA2AA2DF}");
        IIDS.put("IQelEditorCtrlDispatch", "{AAAA0DA1-0054-449D-BDE6-6B66EA2AA2DD}");
        IIDS.put("IQelEditorCtrl618", "{AAAA0DA1-0054-449D-BAE6-6B66EA2AA2DD}");
        IIDS.put("ITextRange", "{AAAA0DA1-42BE-4FDD-8232-85AFD25EA3C1}");
        IIDS.put("IAlert", "{03BC2196-D590-413E-B36F-D5DF494668BD}");
        IIDS.put("IQelEditorDocumentSet", "{AAAA0DA1-B1EC-494D-958F-1C6EE0769CE3}");
        IIDS.put("ITextPointer", "{AAAA0DA1-42BE-4FDD-8232-85AFD35EA3C1}");
        IIDS.put("IChangeLogReader", "{AAAA0DA1-6DA5-49E2-874D-207FF3753793}");
        IIDS.put("IExternalDispatch", "{AAAA0DA1-B6D3-47E3-856E-7496D743E096}");
        IIDS.put("IScriptEngine", "{0C5101EB-9D3D-42DF-B2E5-D7D85E0FC393}");
        IIDS.put("IAudioPlayer", "{AAAA0DA1-0054-449D-B9E6-6B66EA2AA2DE}");
        IIDS.put("IAlertSet", "{1C0C8642-45AA-46C6-BAC7-2A8CFF4D0AE2}");
        IIDS.put("IQelEditorDocument", "{AAAA0DA1-42BE-4FDD-8232-85AFD15EA3C1}");
        IIDS.put("IWebBrowserSet", "{AAAA0DA1-034B-49AF-9AEA-20823522A06B}");
        IIDS.put("IUtil", "{AAAA0DA1-11F2-4FEC-8BF2-B7EFC9D5B604}");
        IIDS.put("ITextRangeIterator", "{AAAA0DA1-42BA-4FDD-8232-85BFD45EA3C1}");
    }

    /**
     * The class that a best-match result becomes for an object answering only the last interface of the map: the
     * whole map of sixteen must have been searched.
     */
    static final String BEST_MATCH_CLASS = "ITextRangeIterator";

    // ------------------------------------------------------------------------------------------------------------
    // The expected rows, one text row per member, in the order of the class's natives.
    // Late-bound:  Java method | Java parameters | DISPID | invoke | Java result
    // Early-bound: Java method | Java parameters | slot   | thunk argument kinds | Java result
    // Parameter kinds: String, Variant (dovedo.JComVariant), boolean, float, double, JComObject, an interface
    // name, and int: "int" travels late-bound as VT_I4, "int:INT" as VT_INT, "int:UI4" as VT_UI4.
    // Thunk kinds: i4, i2, r8, r4, var, out. Results: void, String, Object, int, boolean, float, double, an
    // interface name, best (a best-match Object) and bestobj (a best-match JComObject).
    // ------------------------------------------------------------------------------------------------------------

    static final Rows.Table IFACES = new Rows.Table(PKG, "i4");

    static {
        early("IQelEditorCtrl", 117,
                "getEditable                        | -                        | 3   | out            | boolean",
                "setEditable                        | boolean                  | 4   | i2             | void",
                "getLogLevel                        | -                        | 5   | out            | int",
                "setLogLevel                        | int                      | 6   | i4             | void",
                "getConfidenceThreshold             | -                        | 7   | out            | double",
                "setConfidenceThreshold             | double                   | 8   | r8             | void",
                "getHighlightRelevantText           | -                        | 9   | out            | boolean",
                "setHighlightRelevantText           | boolean                  | 10  | i2             | void",
                "getHighlightOnPlayback             | -                        | 11  | out            | boolean",
                "setHighlightOnPlayback             | boolean                  | 12  | i2             | void",
                "getHighlightAlways                 | -                        | 13  | out            | boolean",
                "setHighlightAlways                 | boolean                  | 14  | i2             | void",
                "getShowHeaderInformation           | -                        | 15  | out            | boolean",
                "setShowHeaderInformation           | boolean                  | 16  | i2             | void",
                "getShowFormattingMarks             | -                        | 17  | out            | boolean",
                "setShowFormattingMarks             | boolean                  | 18  | i2             | void",
                "getContextMenuEnabled              | -                        | 19  | out            | boolean",
                "setContextMenuEnabled              | boolean                  | 20  | i2             | void",
                "getShowConceptInformation          | -                        | 21  | out            | boolean",
                "setShowConceptInformation          | boolean                  | 22  | i2             | void",
                "getShowHiddenText                  | -                        | 23  | out            | boolean",
                "setShowHiddenText                  | boolean                  | 24  | i2             | void",
                "getSpellCheckOnTheFly              | -                        | 25  | out            | boolean",
                "setSpellCheckOnTheFly              | boolean                  | 26  | i2             | void",
                "getMediaReferenceOffset            | -                        | 27  | out            | int",
                "setMediaReferenceOffset            | int                      | 28  | i4             | void",
                "SetMinPauseSeconds                 | int                      | 29  | i4             | void",
                "RegisterShortcutKey                | String, int, boolean, boolean, boolean | 30  | i4, i4, i2, i2, i2 | void",
                "UnRegisterShortcutKey              | String                   | 31  | i4             | void",
                "UnRegisterShortcutKeys             | -                        | 32  | -              | void",
                "Reset                              | -                        | 33  | -              | void",
                "SetHttpLogin                       | String, String, String, String, String, String | 34  | i4, i4, i4, i4, i4, i4 | void",
                "UseHttpPost                        | boolean                  | 35  | i2             | void",
                "SetUserId                          | String, String           | 36  | i4, i4         | void",
                "SetUserIdAndRole                   | String, String, String   | 37  | i4, i4, i4     | void",
                "TrimSections                       | -                        | 38  | -              | void",
                "AddQelEncryptionKey                | String                   | 39  | i4             | void",
                "NewDocumentSet                     | -                        | 40  | -              | void",
                "LoadDocumentSet                    | JComObject               | 41  | i4             | void",
                "SaveDocumentSet                    | -                        | 42  | out            | bestobj",
                "LoadDocumentSetAsXmlString         | String                   | 43  | i4             | void",
                "SaveDocumentSetAsXmlString         | -                        | 44  | out            | String",
                "GetDocumentSet                     | -                        | 45  | out            | IQelEditorDocumentSet",
                "SplitDocument                      | -                        | 46  | -              | void",
                "JoinToNextDocument                 | -                        | 47  | -              | void",
                "JoinWithNextDocument               | -                        | 48  | -              | void",
                "GetVisibleDocumentIndex            | -                        | 49  | out            | int",
                "SetVisibleDocumentIndex            | int                      | 50  | i4             | void",
                "GetVisibleDocument                 | -                        | 51  | out            | IQelEditorDocument",
                "GetVisibleSelection                | -                        | 52  | out            | ITextRange",
                "AttachCaretToHighlight             | -                        | 53  | -              | void",
                "MoveHighlightToCaret               | -                        | 54  | -              | void",
                "SetDefaultListStyles               | String, String           | 55  | i4, i4         | void",
                "AutoCompleteSectionTitle           | -                        | 56  | -              | void",
                "SpellCheck                         | -                        | 57  | -              | void",
                "SpellCheck2                        | -                        | 58  | out            | boolean",
                "SetSpellCheckerMainDictionary      | String                   | 59  | i4             | void",
                "SetSpellCheckerUserDictionary      | String                   | 60  | i4             | void",
                "GotoFirstJump                      | -                        | 61  | out            | boolean",
                "GotoNextJump                       | -                        | 62  | out            | boolean",
                "GotoPrevious                       | -                        | 63  | out            | boolean",
                "LogDocumentChangeEvent             | String                   | 64  | i4             | void",
                "LogFocusChangeEvent                | String                   | 65  | i4             | void",
                "importMsWordAutoCorrect            | -                        | 66  | -              | void",
                "SetFontSize                        | String                   | 67  | i4             | void",
                "SaveSnapshot                       | String                   | 68  | i4             | void",
                "LoadSnapshot                       | String                   | 69  | i4             | void",
                "SaveSnapshotToStream               | JComObject               | 70  | i4             | void",
                "LoadSnapshotFromStream             | JComObject               | 71  | i4             | void",
                "getDisableDefaultEditKeyHandler    | -                        | 72  | out            | boolean",
                "setDisableDefaultEditKeyHandler    | boolean                  | 73  | i2             | void",
                "Undo                               | -                        | 74  | -              | void",
                "Redo                               | -                        | 75  | -              | void",
                "Cut                                | -                        | 76  | -              | void",
                "Copy                               | -                        | 77  | -              | void",
                "Paste                              | -                        | 78  | -              | void",
                "Delete                             | -                        | 79  | -              | void",
                "SelectAll                          | -                        | 80  | -              | void",
                "Find                               | -                        | 81  | -              | void",
                "SetRenderStyle                     | String, String, String   | 82  | i4, i4, i4     | void",
                "EnableAutoCapitalization           | boolean                  | 83  | i2             | void",
                "EnableAnchorEdit                   | boolean                  | 84  | i2             | void",
                "EnableNonStandardCtrlLeftBehavior  | boolean                  | 85  | i2             | void",
                "EnableConceptDisplay               | boolean                  | 86  | i2             | void",
                "getAutoCapSpacesAfterPeriod        | -                        | 87  | out            | int",
                "setAutoCapSpacesAfterPeriod        | int                      | 88  | i4             | void",
                "RegisterCustomBookmark             | String                   | 89  | i4             | void",
                "SaveDocument                       | int                      | 90  | i4, out        | bestobj",
                "SaveDocumentAsXmlString            | int                      | 91  | i4, out        | String",
                "GetAudioPlayer                     | -                        | 92  | out            | IAudioPlayer",
                "GetAudioPlayerDispatch             | -                        | 93  | out            | bestobj",
                "newXMLDOMDocument                  | -                        | 94  | out            | bestobj",
                "getVisibleScreenContent            | -                        | 95  | out            | String",
                "PageUp                             | -                        | 96  | -              | void",
                "PageDown                           | -                        | 97  | -              | void",
                "GetInterfaceVersion                | -                        | 98  | out            | int",
                "getShowFormattingMarksForParagraphs | -                        | 99  | out            | boolean",
                "setShowFormattingMarksForParagraphs | boolean                  | 100 | i2             | void",
                "getDocumentValidation              | -                        | 101 | out            | boolean",
                "setDocumentValidation              | boolean                  | 102 | i2             | void",
                "GrammarCheck                       | -                        | 103 | out            | boolean",
                "StoreInGIT                         | JComObject               | 104 | i4, out        | int",
                "RemoveFromGIT                      | int                      | 105 | i4             | void",
                "getFormFieldDefsEditable           | -                        | 106 | out            | boolean",
                "setFormFieldDefsEditable           | boolean                  | 107 | i2             | void",
                "getSectionTitlePopupEnabled        | -                        | 108 | out            | boolean",
                "setSectionTitlePopupEnabled        | boolean                  | 109 | i2             | void",
                "DetachCaretFromHighlight           | -                        | 110 | -              | void",
                "getMoveHighlightToCaretOnDoubleClickEnabled | -                        | 111 | out            | boolean",
                "setMoveHighlightToCaretOnDoubleClickEnabled | boolean                  | 112 | i2             | void",
                "SetProperty                        | String, String           | 113 | i4, i4         | void",
                "RegisterCustomTag                  | String                   | 114 | i4             | void",
                "getSectionTemplatesReplaceNormals  | -                        | 115 | out            | boolean",
                "setSectionTemplatesReplaceNormals  | boolean                  | 116 | i2             | void",
                "SetAudioPlayer                     | IAudioPlayer             | 117 | i4             | void",
                "FindAndReplace                     | -                        | 118 | -              | void",
                "SetDefaultListStyles3              | String, String, String   | 119 | i4, i4, i4     | void");
        early("IQelEditorCtrl618", 124,
                "getEditable                     | -                        | 3   | out            | boolean",
                "setEditable                     | boolean                  | 4   | i2             | void",
                "getLogLevel                     | -                        | 5   | out            | int",
                "setLogLevel                     | int                      | 6   | i4             | void",
                "getConfidenceThreshold          | -                        | 7   | out            | double",
                "setConfidenceThreshold          | double                   | 8   | r8             | void",
                "getHighlightRelevantText        | -                        | 9   | out            | boolean",
                "setHighlightRelevantText        | boolean                  | 10  | i2             | void",
                "getHighlightOnPlayback          | -                        | 11  | out            | boolean",
                "setHighlightOnPlayback          | boolean                  | 12  | i2             | void",
                "getHighlightAlways              | -                        | 13  | out            | boolean",
                "setHighlightAlways              | boolean                  | 14  | i2             | void",
                "getShowHeaderInformation        | -                        | 15  | out            | boolean",
                "setShowHeaderInformation        | boolean                  | 16  | i2             | void",
                "getShowConceptInformation       | -                        | 17  | out            | boolean",
                "setShowConceptInformation       | boolean                  | 18  | i2             | void",
                "getShowHiddenText               | -                        | 19  | out            | boolean",
                "setShowHiddenText               | boolean                  | 20  | i2             | void",
                "getMediaReferenceOffset         | -                        | 21  | out            | int",
                "setMediaReferenceOffset         | int                      | 22  | i4             | void",
                "SetMinPauseSeconds              | int                      | 23  | i4             | void",
                "RegisterShortcutKey             | String, int, boolean, boolean, boolean | 24  | i4, i4, i2, i2, i2 | void",
                "UnRegisterShortcutKey           | String                   | 25  | i4             | void",
                "UnRegisterShortcutKeys          | -                        | 26  | -              | void",
                "Reset                           | -                        | 27  | -              | void",
                "SetHttpLogin                    | String, String, String, String, String, String | 28  | i4, i4, i4, i4, i4, i4 | void",
                "SetUserId                       | String, String           | 29  | i4, i4         | void",
                "SetUserIdAndRole                | String, String, String   | 30  | i4, i4, i4     | void",
                "LoadDocumentSet                 | JComObject               | 31  | i4             | void",
                "SaveDocumentSet                 | -                        | 32  | out            | bestobj",
                "GetDocumentSet                  | -                        | 33  | out            | IQelEditorDocumentSet",
                "GetActiveDocument               | -                        | 34  | out            | int",
                "SetActiveDocument               | int                      | 35  | i4             | void",
                "SplitDocument                   | -                        | 36  | -              | void",
                "JoinToNextDocument              | -                        | 37  | -              | void",
                "GetVisibleDocumentIndex         | -                        | 38  | out            | int",
                "SetVisibleDocumentIndex         | int                      | 39  | i4             | void",
                "GetVisibleDocument              | -                        | 40  | out            | IQelEditorDocument",
                "GetVisibleSelection             | -                        | 41  | out            | ITextRange",
                "AttachCaretToHighlight          | -                        | 42  | -              | void",
                "MoveHighlightToCaret            | -                        | 43  | -              | void",
                "GetSelectionAsNormal            | -                        | 44  | out            | bestobj",
                "InsertNormal                    | JComObject               | 45  | i4             | void",
                "ToggleCase                      | -                        | 46  | -              | void",
                "ToggleSection                   | -                        | 47  | -              | void",
                "SetSectionLevel                 | int                      | 48  | i4             | void",
                "GetSectionLevel                 | -                        | 49  | out            | int",
                "ToggleSubSection                | -                        | 50  | -              | void",
                "ToggleCdaSubSection             | -                        | 51  | -              | void",
                "IndentSelection                 | -                        | 52  | -              | void",
                "OutdentSelection                | -                        | 53  | -              | void",
                "GetMaxSectionLevel              | -                        | 54  | out            | int",
                "ToggleList                      | -                        | 55  | -              | void",
                "ToggleBookmark                  | -                        | 56  | -              | void",
                "ToggleBold                      | -                        | 57  | -              | void",
                "ToggleItalic                    | -                        | 58  | -              | void",
                "ToggleUnderline                 | -                        | 59  | -              | void",
                "DeleteLeftWord                  | -                        | 60  | -              | void",
                "DeleteRightWord                 | -                        | 61  | -              | void",
                "FormatAsTable                   | -                        | 62  | -              | void",
                "IsSection                       | -                        | 63  | out            | boolean",
                "IsList                          | -                        | 64  | out            | boolean",
                "IsBookmark                      | -                        | 65  | out            | boolean",
                "IsBold                          | -                        | 66  | out            | boolean",
                "IsItalic                        | -                        | 67  | out            | boolean",
                "IsUnderline                     | -                        | 68  | out            | boolean",
                "IsTable                         | -                        | 69  | out            | boolean",
                "InsertTable                     | int, int                 | 70  | i4, i4         | void",
                "InsertTableWithStyle            | int, int, String         | 71  | i4, i4, i4     | void",
                "InsertTableColumnRight          | -                        | 72  | -              | void",
                "InsertTableColumnLeft           | -                        | 73  | -              | void",
                "InsertTableRowAbove             | -                        | 74  | -              | void",
                "InsertTableRowBelow             | -                        | 75  | -              | void",
                "DeleteTableRows                 | -                        | 76  | -              | void",
                "DeleteTableColumns              | -                        | 77  | -              | void",
                "DeleteTable                     | -                        | 78  | -              | void",
                "SetTableStyle                   | String                   | 79  | i4             | void",
                "SetListStyle                    | String                   | 80  | i4             | void",
                "SetDefaultListStyles            | String, String           | 81  | i4, i4         | void",
                "AutoCompleteSectionTitle        | -                        | 82  | -              | void",
                "SpellCheck                      | -                        | 83  | -              | void",
                "SetSpellCheckerMainDictionary   | String                   | 84  | i4             | void",
                "SetSpellCheckerUserDictionary   | String                   | 85  | i4             | void",
                "GotoFirstJump                   | -                        | 86  | out            | boolean",
                "GotoNextJump                    | -                        | 87  | out            | boolean",
                "GotoPrevious                    | -                        | 88  | out            | boolean",
                "LogDocumentChangeEvent          | String                   | 89  | i4             | void",
                "LogFocusChangeEvent             | String                   | 90  | i4             | void",
                "LogEditPaused                   | String                   | 91  | i4             | void",
                "LogEditResumed                  | -                        | 92  | -              | void",
                "LogActionBegin                  | String                   | 93  | i4             | void",
                "LogActionEnd                    | String                   | 94  | i4             | void",
                "importMsWordAutoCorrect         | -                        | 95  | -              | void",
                "SetFontSize                     | String                   | 96  | i4             | void",
                "SaveSnapshot                    | String                   | 97  | i4             | void",
                "LoadSnapshot                    | String                   | 98  | i4             | void",
                "getDisableDefaultEditKeyHandler | -                        | 99  | out            | boolean",
                "setDisableDefaultEditKeyHandler | boolean                  | 100 | i2             | void",
                "Undo                            | -                        | 101 | -              | void",
                "Redo                            | -                        | 102 | -              | void",
                "Cut                             | -                        | 103 | -              | void",
                "Copy                            | -                        | 104 | -              | void",
                "Paste                           | -                        | 105 | -              | void",
                "Delete                          | -                        | 106 | -              | void",
                "SelectAll                       | -                        | 107 | -              | void",
                "Find                            | -                        | 108 | -              | void",
                "GetSplitDocument                | boolean                  | 109 | i2, out        | String",
                "SelectText                      | int, int                 | 110 | i4, i4         | void",
                "MoveCursorByUnit                | int, int                 | 111 | i4, i4         | void",
                "MoveCursorByUnit2               | int, int                 | 112 | i4, i4, out    | boolean",
                "GetWord                         | int                      | 113 | i4, out        | String",
                "SelectWord                      | int                      | 114 | i4, out        | String",
                "ExpandSelection                 | int                      | 115 | i4             | void",
                "CollapseSelection               | -                        | 116 | -              | void",
                "CollapseSelectionToEnd          | -                        | 117 | -              | void",
                "GetCursorPos                    | -                        | 118 | out            | int",
                "InsertBookmark                  | String, int, int         | 119 | i4, i4, i4     | void",
                "GetAudioStartTimeAtCursor       | -                        | 120 | out            | int",
                "GetAudioDurationAtCursor        | -                        | 121 | out            | int",
                "SetRenderStyle                  | String, String, String   | 122 | i4, i4, i4     | void",
                "SaveDocument                    | int                      | 123 | i4, out        | bestobj",
                "GetAudioPlayer                  | -                        | 124 | out            | IAudioPlayer",
                "getVisibleScreenContent         | -                        | 125 | out            | String",
                "SetDefaultListStyles3           | String, String, String   | 126 | i4, i4, i4     | void");
        early("IAudioPlayer", 32,
                "LoadAudio                   | String                   | 3  | i4             | void",
                "LoadAudioFromStream         | JComObject               | 4  | i4             | void",
                "LoadAudioFromMemory         | Variant                  | 5  | i4             | void",
                "LoadAddendumAudio           | String                   | 6  | i4             | void",
                "LoadAddendumAudioFromStream | JComObject               | 7  | i4             | void",
                "AudioStreamingComplete      | -                        | 8  | -              | void",
                "PlaybackStart               | -                        | 9  | -              | void",
                "PlaybackStop                | -                        | 10 | -              | void",
                "GetPlaybackLength           | -                        | 11 | out            | int",
                "GetPlaybackLengthDownloaded | -                        | 12 | out            | int",
                "GetPlaybackPos              | -                        | 13 | out            | int",
                "SetPlaybackPos              | int                      | 14 | i4             | void",
                "CanPlayback                 | -                        | 15 | out            | boolean",
                "IsPlaying                   | -                        | 16 | out            | boolean",
                "getPlaybackSpeed            | -                        | 17 | out            | float",
                "setPlaybackSpeed            | float                    | 18 | r4             | void",
                "getSilenceSpeed             | -                        | 19 | out            | float",
                "setSilenceSpeed             | float                    | 20 | r4             | void",
                "getPlaybackVolume           | -                        | 21 | out            | float",
                "setPlaybackVolume           | float                    | 22 | r4             | void",
                "getRewindPlayback           | -                        | 23 | out            | boolean",
                "setRewindPlayback           | boolean                  | 24 | i2             | void",
                "GetLoudness                 | int, int, int            | 25 | i4, i4, i4, out | Object",
                "LoadAddendumAudioFromMemory | Variant                  | 26 | i4             | void",
                "ReplaceAudio                | int, int, JComObject, int | 27 | i4, i4, i4, i4 | void",
                "ReplaceAudioWithBeep        | int, int, int, int       | 28 | i4, i4, i4, i4 | void",
                "UndoReplaceAudio            | -                        | 29 | -              | void",
                "RedoReplaceAudio            | -                        | 30 | -              | void",
                "SaveAudio                   | String, String           | 31 | i4, i4         | void",
                "GetInternalPlayerPtr        | -                        | 32 | out            | int",
                "GetAvailablePlaybackDevices | -                        | 33 | out            | Object",
                "SetPlaybackDevice           | String                   | 34 | i4, out        | boolean");
        late("IQelEditorCtrlDispatch", 202,
                "getEditable                        | -                        | 1   | get    | boolean",
                "setEditable                        | boolean                  | 1   | put    | void",
                "getLogLevel                        | -                        | 2   | get    | int",
                "setLogLevel                        | int:INT                  | 2   | put    | void",
                "getConfidenceThreshold             | -                        | 3   | get    | double",
                "setConfidenceThreshold             | double                   | 3   | put    | void",
                "getHighlightRelevantText           | -                        | 12  | get    | boolean",
                "setHighlightRelevantText           | boolean                  | 12  | put    | void",
                "getHighlightOnPlayback             | -                        | 4   | get    | boolean",
                "setHighlightOnPlayback             | boolean                  | 4   | put    | void",
                "getHighlightAlways                 | -                        | 66  | get    | boolean",
                "setHighlightAlways                 | boolean                  | 66  | put    | void",
                "getShowHeaderInformation           | -                        | 7   | get    | boolean",
                "setShowHeaderInformation           | boolean                  | 7   | put    | void",
                "getShowFormattingMarks             | -                        | 200 | get    | boolean",
                "setShowFormattingMarks             | boolean                  | 200 | put    | void",
                "getContextMenuEnabled              | -                        | 152 | get    | boolean",
                "setContextMenuEnabled              | boolean                  | 152 | put    | void",
                "getShowConceptInformation          | -                        | 9   | get    | boolean",
                "setShowConceptInformation          | boolean                  | 9   | put    | void",
                "getShowHiddenText                  | -                        | 115 | get    | boolean",
                "setShowHiddenText                  | boolean                  | 115 | put    | void",
                "getSpellCheckOnTheFly              | -                        | 159 | get    | boolean",
                "setSpellCheckOnTheFly              | boolean                  | 159 | put    | void",
                "getMediaReferenceOffset            | -                        | 13  | get    | int",
                "setMediaReferenceOffset            | int:UI4                  | 13  | put    | void",
                "SetMinPauseSeconds                 | int:INT                  | 150 | method | void",
                "RegisterShortcutKey                | String, int:INT, boolean, boolean, boolean | 18  | method | void",
                "UnRegisterShortcutKey              | String                   | 51  | method | void",
                "UnRegisterShortcutKeys             | -                        | 62  | method | void",
                "Reset                              | -                        | 15  | method | void",
                "SetHttpLogin                       | String, String, String, String, String, String | 54  | method | void",
                "UseHttpPost                        | boolean                  | 154 | method | void",
                "SetUserId                          | String, String           | 149 | method | void",
                "SetUserIdAndRole                   | String, String, String   | 158 | method | void",
                "TrimSections                       | -                        | 157 | method | void",
                "AddQelEncryptionKey                | String                   | 202 | method | void",
                "NewDocumentSet                     | -                        | 212 | method | void",
                "LoadDocumentSet                    | JComObject               | 19  | method | void",
                "SaveDocumentSet                    | -                        | 23  | method | bestobj",
                "LoadDocumentSetAsXmlString         | String                   | 222 | method | void",
                "SaveDocumentSetAsXmlString         | -                        | 223 | method | String",
                "GetDocumentSet                     | -                        | 20  | method | IQelEditorDocumentSet",
                "GetActiveDocument                  | -                        | 46  | method | int",
                "SetActiveDocument                  | int:INT                  | 47  | method | void",
                "SplitDocument                      | -                        | 21  | method | void",
                "JoinToNextDocument                 | -                        | 22  | method | void",
                "JoinWithNextDocument               | -                        | 151 | method | void",
                "GetVisibleDocumentIndex            | -                        | 130 | method | int",
                "SetVisibleDocumentIndex            | int:INT                  | 128 | method | void",
                "GetVisibleDocument                 | -                        | 129 | method | IQelEditorDocument",
                "GetVisibleSelection                | -                        | 131 | method | ITextRange",
                "AttachCaretToHighlight             | -                        | 5   | method | void",
                "MoveHighlightToCaret               | -                        | 71  | method | void",
                "GetSelectionAsNormal               | -                        | 65  | method | bestobj",
                "InsertNormal                       | JComObject               | 61  | method | void",
                "ToggleCase                         | -                        | 63  | method | void",
                "ToggleSection                      | -                        | 32  | method | void",
                "SetSectionLevel                    | int:INT                  | 73  | method | void",
                "GetSectionLevel                    | -                        | 74  | method | int",
                "ToggleSubSection                   | -                        | 126 | method | void",
                "ToggleCdaSubSection                | -                        | 140 | method | void",
                "IndentSelection                    | -                        | 83  | method | void",
                "OutdentSelection                   | -                        | 84  | method | void",
                "GetMaxSectionLevel                 | -                        | 75  | method | int",
                "ToggleList                         | -                        | 31  | method | void",
                "ToggleBookmark                     | -                        | 33  | method | void",
                "ToggleBold                         | -                        | 48  | method | void",
                "ToggleItalic                       | -                        | 49  | method | void",
                "ToggleUnderline                    | -                        | 50  | method | void",
                "DeleteLeftWord                     | -                        | 68  | method | void",
                "DeleteRightWord                    | -                        | 69  | method | void",
                "FormatAsTable                      | -                        | 34  | method | void",
                "IsSection                          | -                        | 36  | method | boolean",
                "IsList                             | -                        | 35  | method | boolean",
                "IsBookmark                         | -                        | 38  | method | boolean",
                "IsBold                             | -                        | 58  | method | boolean",
                "IsItalic                           | -                        | 59  | method | boolean",
                "IsUnderline                        | -                        | 60  | method | boolean",
                "IsTable                            | -                        | 37  | method | boolean",
                "InsertTable                        | int:INT, int:INT         | 96  | method | void",
                "InsertTableWithStyle               | int:INT, int:INT, String | 117 | method | void",
                "InsertTableColumnRight             | -                        | 97  | method | void",
                "InsertTableColumnLeft              | -                        | 98  | method | void",
                "InsertTableRowAbove                | -                        | 99  | method | void",
                "InsertTableRowBelow                | -                        | 100 | method | void",
                "DeleteTableRows                    | -                        | 101 | method | void",
                "DeleteTableColumns                 | -                        | 102 | method | void",
                "DeleteTable                        | -                        | 103 | method | void",
                "SetTableStyle                      | String                   | 116 | method | void",
                "SetListStyle                       | String                   | 124 | method | void",
                "SetDefaultListStyles               | String, String           | 125 | method | void",
                "AutoCompleteSectionTitle           | -                        | 11  | method | void",
                "SpellCheck                         | -                        | 45  | method | void",
                "SpellCheck2                        | -                        | 133 | method | boolean",
                "SetSpellCheckerMainDictionary      | String                   | 79  | method | void",
                "SetSpellCheckerUserDictionary      | String                   | 80  | method | void",
                "GotoFirstJump                      | -                        | 76  | method | boolean",
                "GotoNextJump                       | -                        | 77  | method | boolean",
                "GotoPrevious                       | -                        | 78  | method | boolean",
                "LogDocumentChangeEvent             | String                   | 57  | method | void",
                "LogFocusChangeEvent                | String                   | 145 | method | void",
                "LogEditPaused                      | String                   | 216 | method | void",
                "LogEditResumed                     | -                        | 217 | method | void",
                "LogActionBegin                     | String                   | 218 | method | void",
                "LogActionEnd                       | String                   | 219 | method | void",
                "importMsWordAutoCorrect            | -                        | 70  | method | void",
                "SetFontSize                        | String                   | 72  | method | void",
                "SaveSnapshot                       | String                   | 81  | method | void",
                "LoadSnapshot                       | String                   | 82  | method | void",
                "getDisableDefaultEditKeyHandler    | -                        | 94  | get    | boolean",
                "setDisableDefaultEditKeyHandler    | boolean                  | 94  | put    | void",
                "Undo                               | -                        | 86  | method | void",
                "Redo                               | -                        | 87  | method | void",
                "Cut                                | -                        | 88  | method | void",
                "Copy                               | -                        | 89  | method | void",
                "Paste                              | -                        | 90  | method | void",
                "Delete                             | -                        | 91  | method | void",
                "SelectAll                          | -                        | 92  | method | void",
                "Find                               | -                        | 93  | method | void",
                "GetSplitDocument                   | boolean                  | 105 | method | String",
                "SelectText                         | int:INT, int:INT         | 107 | method | void",
                "MoveCursorByUnit                   | int:INT, int:INT         | 108 | method | void",
                "MoveCursorByUnit2                  | int:INT, int:INT         | 121 | method | boolean",
                "GetWord                            | int:INT                  | 109 | method | String",
                "SelectWord                         | int:INT                  | 110 | method | String",
                "ExpandSelection                    | int:INT                  | 112 | method | void",
                "CollapseSelection                  | -                        | 113 | method | void",
                "CollapseSelectionToEnd             | -                        | 127 | method | void",
                "GetCursorPos                       | -                        | 114 | method | int",
                "InsertBookmark                     | String, int:INT, int:INT | 118 | method | void",
                "GetAudioStartTimeAtCursor          | -                        | 119 | method | int",
                "GetAudioDurationAtCursor           | -                        | 120 | method | int",
                "SetRenderStyle                     | String, String, String   | 122 | method | void",
                "EnableAutoCapitalization           | boolean                  | 132 | method | void",
                "EnableAnchorEdit                   | boolean                  | 207 | method | void",
                "EnableNonStandardCtrlLeftBehavior  | boolean                  | 211 | method | void",
                "EnableConceptDisplay               | boolean                  | 215 | method | void",
                "getAutoCapSpacesAfterPeriod        | -                        | 137 | get    | int",
                "setAutoCapSpacesAfterPeriod        | int:INT                  | 137 | put    | void",
                "RegisterCustomBookmark             | String                   | 135 | method | void",
                "SaveDocument                       | int:INT                  | 111 | method | bestobj",
                "SaveDocumentAsXmlString            | int:INT                  | 224 | method | String",
                "GetAudioPlayer                     | -                        | 123 | method | IAudioPlayer",
                "GetAudioPlayerDispatch             | -                        | 204 | method | bestobj",
                "getVisibleScreenContent            | -                        | 220 | method | String",
                "LoadAudio                          | String                   | 55  | method | void",
                "LoadAudioFromStream                | JComObject               | 141 | method | void",
                "LoadAudioFromMemory                | Variant                  | 210 | method | void",
                "LoadAddendumAudio                  | String                   | 138 | method | void",
                "LoadAddendumAudioFromStream        | JComObject               | 144 | method | void",
                "AudioStreamingComplete             | -                        | 95  | method | void",
                "PlaybackStart                      | -                        | 24  | method | void",
                "PlaybackStop                       | -                        | 25  | method | void",
                "GetPlaybackLength                  | -                        | 26  | method | int",
                "GetPlaybackLengthDownloaded        | -                        | 56  | method | int",
                "GetPlaybackPos                     | -                        | 27  | method | int",
                "SetPlaybackPos                     | int                      | 28  | method | void",
                "CanPlayback                        | -                        | 29  | method | boolean",
                "IsPlaying                          | -                        | 30  | method | boolean",
                "getPlaybackSpeed                   | -                        | 52  | get    | float",
                "setPlaybackSpeed                   | float                    | 52  | put    | void",
                "getSilenceSpeed                    | -                        | 53  | get    | float",
                "setSilenceSpeed                    | float                    | 53  | put    | void",
                "getPlaybackVolume                  | -                        | 85  | get    | float",
                "setPlaybackVolume                  | float                    | 85  | put    | void",
                "getRewindPlayback                  | -                        | 209 | get    | boolean",
                "setRewindPlayback                  | boolean                  | 209 | put    | void",
                "GetLoudness                        | int:INT, int:INT, int:INT | 147 | method | Object",
                "newXMLDOMDocument                  | -                        | 139 | method | bestobj",
                "PageUp                             | -                        | 227 | method | void",
                "PageDown                           | -                        | 228 | method | void",
                "GetInterfaceVersion                | -                        | 229 | method | int",
                "getShowFormattingMarksForParagraphs | -                        | 230 | get    | boolean",
                "setShowFormattingMarksForParagraphs | boolean                  | 230 | put    | void",
                "getDocumentValidation              | -                        | 231 | get    | boolean",
                "setDocumentValidation              | boolean                  | 231 | put    | void",
                "GrammarCheck                       | -                        | 232 | method | boolean",
                "LoadAddendumAudioFromMemory        | Variant                  | 233 | method | void",
                "StoreInGIT                         | JComObject               | 234 | method | int",
                "RemoveFromGIT                      | int:INT                  | 235 | method | void",
                "getFormFieldDefsEditable           | -                        | 238 | get    | boolean",
                "setFormFieldDefsEditable           | boolean                  | 238 | put    | void",
                "getSectionTitlePopupEnabled        | -                        | 243 | get    | boolean",
                "setSectionTitlePopupEnabled        | boolean                  | 243 | put    | void",
                "DetachCaretFromHighlight           | -                        | 248 | method | void",
                "getMoveHighlightToCaretOnDoubleClickEnabled | -                        | 251 | get    | boolean",
                "setMoveHighlightToCaretOnDoubleClickEnabled | boolean                  | 251 | put    | void",
                "ReplaceAudio                       | int:INT, int:INT, JComObject, int:INT | 254 | method | void",
                "ReplaceAudioWithBeep               | int:INT, int:INT, int:INT, int:INT | 255 | method | void",
                "UndoReplaceAudio                   | -                        | 256 | method | void",
                "RedoReplaceAudio                   | -                        | 257 | method | void",
                "SaveAudio                          | String, String           | 258 | method | void",
                "SetProperty                        | String, String           | 259 | method | void",
                "RegisterCustomTag                  | String                   | 262 | method | void",
                "getSectionTemplatesReplaceNormals  | -                        | 263 | get    | boolean",
                "setSectionTemplatesReplaceNormals  | boolean                  | 263 | put    | void",
                "SetAudioPlayer                     | IAudioPlayer             | 264 | method | void",
                "FindAndReplace                     | -                        | 265 | method | void",
                "SetDefaultListStyles3              | String, String, String   | 266 | method | void",
                "GetAvailablePlaybackDevices        | -                        | 267 | method | Object",
                "SetPlaybackDevice                  | String                   | 268 | method | boolean");
        late("IQelEditorDocumentSet", 4,
                "GetDocumentCount | -       | 1 | method | int",
                "GetDocument      | int:INT | 2 | method | IQelEditorDocument",
                "IsDirty          | -       | 3 | method | boolean",
                "MarkAsClean      | -       | 4 | method | void");
        late("IQelEditorDocument", 50,
                "getDocumentDate                   | -                        | 1   | get    | String",
                "setDocumentDate                   | String                   | 1   | put    | void",
                "getDocumentTitle                  | -                        | 2   | get    | String",
                "setDocumentTitle                  | String                   | 2   | put    | void",
                "getPatientGiven                   | -                        | 3   | get    | String",
                "setPatientGiven                   | String                   | 3   | put    | void",
                "getPatientFamily                  | -                        | 4   | get    | String",
                "setPatientFamily                  | String                   | 4   | put    | void",
                "getPatientSuffix                  | -                        | 5   | get    | String",
                "setPatientSuffix                  | String                   | 5   | put    | void",
                "getPatientID                      | -                        | 6   | get    | String",
                "setPatientID                      | String                   | 6   | put    | void",
                "getPatientDOB                     | -                        | 7   | get    | String",
                "setPatientDOB                     | String                   | 7   | put    | void",
                "getAuthorGiven                    | -                        | 8   | get    | String",
                "setAuthorGiven                    | String                   | 8   | put    | void",
                "getAuthorFamily                   | -                        | 9   | get    | String",
                "setAuthorFamily                   | String                   | 9   | put    | void",
                "getAuthorSuffix                   | -                        | 10  | get    | String",
                "setAuthorSuffix                   | String                   | 10  | put    | void",
                "GetPlaybackStart                  | -                        | 23  | method | int",
                "GetPlaybackEnd                    | -                        | 24  | method | int",
                "SetDocumentModel                  | JComObject, String, String | 25  | method | void",
                "InsertSectionTemplates            | JComObject               | 213 | method | void",
                "SetDocumentModelAsXmlString       | String, String, String   | 11  | method | void",
                "InsertSectionTemplatesAsXmlString | String                   | 12  | method | void",
                "ResetDocumentModel                | -                        | 206 | method | void",
                "RemoveAllSectionTitles            | -                        | 208 | method | void",
                "GetConceptID                      | String                   | 26  | method | String",
                "GetConceptName                    | String                   | 27  | method | String",
                "GetConceptPropertyNames           | String                   | 28  | method | String",
                "GetConceptPropertyValue           | String, String           | 29  | method | String",
                "SetProperty                       | String, String, String   | 30  | method | int",
                "AddProperty                       | String, String, String, String | 31  | method | void",
                "GetProperty                       | String, String           | 32  | method | String",
                "DeleteProperty                    | String, String           | 33  | method | String",
                "SetRelatedEntities                | String                   | 34  | method | void",
                "GetRelatedEntities                | -                        | 35  | method | String",
                "GetSelection                      | -                        | 36  | method | ITextRange",
                "GetUnknown                        | -                        | 156 | method | best",
                "GetWSpell                         | -                        | 205 | method | best",
                "BeginUndoUnit                     | String                   | 214 | method | void",
                "EndUndoUnit                       | -                        | 215 | method | void",
                "InsertSectionTemplatesWithMarkers | JComObject, boolean, boolean, boolean | 216 | method | void",
                "GetAlerts                         | -                        | 217 | method | IAlertSet",
                "UpdateAlertDisplay                | -                        | 218 | method | void",
                "getPatientMiddle                  | -                        | 239 | get    | String",
                "setPatientMiddle                  | String                   | 239 | put    | void",
                "FindMissingRequiredSections       | -                        | 242 | method | ITextRangeIterator",
                "GetScrollHeight                   | -                        | 266 | method | int");
        late("IAlert", 8,
                "SetLevel       | String | 1 | method | void",
                "SetName        | String | 2 | method | void",
                "SetType        | String | 3 | method | void",
                "SetHtmlMessage | String | 4 | method | void",
                "GetName        | -      | 5 | method | String",
                "GetLevel       | -      | 6 | method | String",
                "GetType        | -      | 7 | method | String",
                "GetHtmlMessage | -      | 8 | method | String");
        late("IExternalDispatch", 1,
                "onTimer | - | 1 | method | void");
        late("IScriptEngine", 2,
                "registerObject | String, JComObject | 2 | method | void",
                "executeScript  | String             | 3 | method | Object");
        late("IAlertSet", 4,
                "GetAlert      | int:INT | 1 | method | IAlert",
                "GetAlertCount | -       | 2 | method | int",
                "DeleteAlert   | int:INT | 3 | method | void",
                "AddAlert      | int:INT | 4 | method | IAlert");
        late("IWebBrowserSet", 3,
                "AddBrowserWindow    | -          | 1 | method | bestobj",
                "RemoveBrowserWindow | JComObject | 2 | method | void",
                "ShowBrowserWindow   | JComObject | 3 | method | void");
        late("IUtil", 3,
                "newChangeLogReader | String         | 1 | method | IChangeLogReader",
                "string2file        | String, String | 2 | method | void",
                "asciifyXml         | String         | 3 | method | String");
        late("ITextRange", 70,
                "GetBegin                      | -                        | 1   | method | ITextPointer",
                "GetEnd                        | -                        | 2   | method | ITextPointer",
                "Duplicate                     | -                        | 3   | method | ITextRange",
                "Select                        | -                        | 4   | method | void",
                "GetText                       | -                        | 5   | method | String",
                "InsertText                    | String                   | 6   | method | void",
                "ReplaceText                   | String                   | 148 | method | void",
                "TrimToCharacters              | -                        | 146 | method | void",
                "GetQelFragment                | -                        | 7   | method | best",
                "InsertQelFragment             | JComObject               | 8   | method | void",
                "GetQelFragmentAsXmlString     | -                        | 10  | method | String",
                "InsertQelFragmentAsXmlString  | String                   | 11  | method | void",
                "NormalizeSpacesAndAutoCap     | -                        | 214 | method | void",
                "ToggleCase                    | -                        | 63  | method | void",
                "ToggleSection                 | -                        | 32  | method | void",
                "SetSectionLevel               | int:INT                  | 73  | method | void",
                "GetSectionLevel               | -                        | 74  | method | int",
                "ToggleSubSection              | -                        | 126 | method | void",
                "ToggleCdaSubSection           | -                        | 140 | method | void",
                "IndentSelection               | -                        | 83  | method | void",
                "OutdentSelection              | -                        | 84  | method | void",
                "ToggleList                    | -                        | 31  | method | void",
                "SetListStyle                  | String                   | 124 | method | void",
                "ToggleBookmark                | -                        | 33  | method | void",
                "ToggleBold                    | -                        | 48  | method | void",
                "ToggleItalic                  | -                        | 49  | method | void",
                "ToggleUnderline               | -                        | 50  | method | void",
                "DeleteLeftWord                | -                        | 68  | method | void",
                "DeleteRightWord               | -                        | 69  | method | void",
                "Delete                        | -                        | 34  | method | void",
                "IsSection                     | -                        | 36  | method | boolean",
                "IsList                        | -                        | 35  | method | boolean",
                "IsBookmark                    | -                        | 38  | method | boolean",
                "IsCustomBookmark              | String                   | 153 | method | boolean",
                "IsBold                        | -                        | 58  | method | boolean",
                "IsItalic                      | -                        | 59  | method | boolean",
                "IsUnderline                   | -                        | 60  | method | boolean",
                "InsertBookmark                | String, int:INT, int:INT | 118 | method | void",
                "ToggleAbbreviation            | -                        | 134 | method | boolean",
                "InsertCustomBookmark          | String, int:INT, int:INT, String | 136 | method | void",
                "ToggleCustomBookmark          | String                   | 135 | method | void",
                "InsertTable                   | int:INT, int:INT, String | 96  | method | void",
                "InsertTableColumnRight        | -                        | 97  | method | void",
                "InsertTableColumnLeft         | -                        | 98  | method | void",
                "InsertTableRowAbove           | -                        | 99  | method | void",
                "InsertTableRowBelow           | -                        | 100 | method | void",
                "DeleteTableRows               | -                        | 101 | method | void",
                "DeleteTableColumns            | -                        | 102 | method | void",
                "DeleteTable                   | -                        | 103 | method | void",
                "SetTableStyle                 | String                   | 116 | method | void",
                "IsTable                       | -                        | 37  | method | boolean",
                "GetContentIds                 | -                        | 203 | method | Object",
                "SetContentId                  | String                   | 201 | method | void",
                "SetTimeStamp                  | int:INT, int:INT         | 9   | method | void",
                "FindFuzzy                     | String                   | 221 | method | boolean",
                "LowerCase                     | -                        | 222 | method | void",
                "UpperCase                     | -                        | 223 | method | void",
                "InsertParagraph               | -                        | 224 | method | void",
                "Find                          | String                   | 225 | method | boolean",
                "FindBackward                  | String                   | 226 | method | boolean",
                "GrammarCheck                  | -                        | 235 | method | boolean",
                "GetContentIds2                | -                        | 236 | method | String",
                "InsertField                   | String                   | 237 | method | void",
                "ExpandToEnclosingElement      | -                        | 246 | method | void",
                "SetColSpan                    | int:INT                  | 249 | method | void",
                "GetAudioStartTime             | -                        | 252 | method | int",
                "GetAudioEndTime               | -                        | 253 | method | int",
                "AddCustomTag                  | String                   | 260 | method | void",
                "RemoveCustomTag               | -                        | 261 | method | void",
                "AddCustomTagWithMouseoverHint | String, String           | 262 | method | void");
        late("ITextRangeIterator", 3,
                "GetRange | - | 1 | method | ITextRange",
                "GetText  | - | 2 | method | String",
                "GetNext  | - | 3 | method | ITextRangeIterator");
        late("ITextPointer", 62,
                "MoveToNextWordBegin                | -            | 1   | method | boolean",
                "MoveToPrevWordBegin                | -            | 2   | method | boolean",
                "MoveToNextWordEnd                  | -            | 3   | method | boolean",
                "MoveToPrevWordEnd                  | -            | 4   | method | boolean",
                "MoveToNextChar                     | -            | 5   | method | boolean",
                "MoveToPrevChar                     | -            | 6   | method | boolean",
                "MoveToNextBookmarkBegin            | String       | 12  | method | boolean",
                "MoveToPrevBookmarkBegin            | String       | 13  | method | boolean",
                "MoveToNextBookmarkEnd              | String       | 14  | method | boolean",
                "MoveToPrevBookmarkEnd              | String       | 15  | method | boolean",
                "MoveToNextSectionTitleBegin        | -            | 18  | method | boolean",
                "MoveToPrevSectionTitleBegin        | -            | 19  | method | boolean",
                "MoveToNextSectionTitleEnd          | -            | 20  | method | boolean",
                "MoveToPrevSectionTitleEnd          | -            | 21  | method | boolean",
                "MoveToNextParagraphBegin           | -            | 25  | method | boolean",
                "MoveToPrevParagraphBegin           | -            | 26  | method | boolean",
                "MoveToNextParagraphEnd             | -            | 27  | method | boolean",
                "MoveToPrevParagraphEnd             | -            | 28  | method | boolean",
                "MoveToBeginOfDocument              | -            | 9   | method | void",
                "MoveToEndOfDocument                | -            | 10  | method | void",
                "MoveTo                             | ITextPointer | 11  | method | void",
                "IsAtSameCharacterPosition          | ITextPointer | 22  | method | boolean",
                "IsLeftOf                           | ITextPointer | 23  | method | boolean",
                "GetAudioStartTime                  | -            | 7   | method | int",
                "GetAudioEndTime                    | -            | 8   | method | int",
                "SetContentId                       | String       | 16  | method | void",
                "GetContentId                       | -            | 17  | method | String",
                "Duplicate                          | -            | 24  | method | ITextPointer",
                "GetListItemLevel                   | -            | 155 | method | int",
                "IsAtSectionTitleEnd                | -            | 156 | method | boolean",
                "getSectionCode                     | -            | 157 | method | int",
                "MoveToBeginOfVisibleScreen         | -            | 158 | method | void",
                "MoveToEndOfVisibleScreen           | -            | 159 | method | void",
                "MoveToNextSentenceBegin            | -            | 160 | method | boolean",
                "MoveToPrevSentenceBegin            | -            | 161 | method | boolean",
                "MoveToNextSentenceEnd              | -            | 162 | method | boolean",
                "MoveToPrevSentenceEnd              | -            | 163 | method | boolean",
                "MoveToNextListItemBegin            | -            | 164 | method | boolean",
                "MoveToPrevListItemBegin            | -            | 165 | method | boolean",
                "MoveToNextListItemEnd              | -            | 166 | method | boolean",
                "MoveToPrevListItemEnd              | -            | 167 | method | boolean",
                "MoveToNextListBegin                | -            | 168 | method | boolean",
                "MoveToPrevListBegin                | -            | 169 | method | boolean",
                "MoveToNextListEnd                  | -            | 170 | method | boolean",
                "MoveToPrevListEnd                  | -            | 171 | method | boolean",
                "MoveToNextSectionBodyBegin         | -            | 172 | method | boolean",
                "MoveToNextSectionBodyEnd           | -            | 173 | method | boolean",
                "MoveToPrevSectionBodyBegin         | -            | 174 | method | boolean",
                "MoveToPrevSectionBodyEnd           | -            | 175 | method | boolean",
                "GetSectionLevel                    | -            | 176 | method | int",
                "MoveToNextLineBreak                | -            | 177 | method | boolean",
                "SkipNextChars                      | int:INT      | 178 | method | boolean",
                "MoveToNextFieldBegin               | -            | 179 | method | boolean",
                "MoveToNextFieldEnd                 | -            | 180 | method | boolean",
                "GetFieldDescription                | -            | 181 | method | String",
                "SetComment                         | String       | 240 | method | void",
                "GetComment                         | -            | 241 | method | String",
                "MoveToPrevFieldBegin               | -            | 244 | method | boolean",
                "MoveToPrevFieldEnd                 | -            | 245 | method | boolean",
                "MoveToLegalCharacterInsertionLocation | -            | 247 | method | void",
                "SetFieldDescription                | String       | 250 | method | void",
                "SkipFollowingLinebreaks            | -            | 268 | method | boolean");
        late("IChangeLogReader", 13,
                "nextItem             | -       | 1  | method | int",
                "getTime              | -       | 2  | method | int",
                "getDescription       | -       | 3  | method | String",
                "GetText              | -       | 4  | method | String",
                "getChangeStartPos    | -       | 5  | method | int",
                "getChangeEndPos      | -       | 6  | method | int",
                "getSelectionStartPos | -       | 7  | method | int",
                "getSelectionEndPos   | -       | 8  | method | int",
                "getItemN             | -       | 9  | method | int",
                "getItemX             | -       | 10 | method | int",
                "setItemX             | int:INT | 11 | method | void",
                "getPlayerTime        | -       | 12 | method | int",
                "getPlayerSpeed       | -       | 13 | method | float");
    }

    static void late(String name, int count, String... rows) {
        IFACES.late(name, null, count, rows);
    }

    /** An early-bound class's rows stand in the order of its slots, from 3 on. */
    static void early(String name, int count, String... rows) {
        Rows.Iface i = IFACES.early(name, count, rows);
        for (int k = 0; k < i.own.size(); k++)
            if (i.own.get(k).id != 3 + k) throw new IllegalStateException(name + ": slots are not 3, 4, ...");
    }

    // ------------------------------------------------------------------------------------------------------------
    // Sample arguments and answers: distinct per position and per row, so that order and width show. A row with a
    // boolean runs twice, the second time with every boolean flipped.
    // ------------------------------------------------------------------------------------------------------------

    static class EditorSamples extends Rows.Samples {
        @Override
        public String text(Rows.Row r, int k) {
            return "s" + k + "." + r.method;
        }

        @Override
        public String variantText(Rows.Row r, int k) {
            return "v" + k + "." + r.method;
        }

        @Override
        public int intArg(int k) {
            return (k % 2 == 1 ? 1 : -1) * (1000 * k + 17);
        }

        /** Alternating by position; the second call of a row flips every one. */
        @Override
        public boolean bool(int k, boolean flip) {
            return (k % 2 == 1) != flip;
        }

        @Override
        public float floatArg(int k) {
            return k + 0.1f;
        }

        @Override
        public double doubleArg(int k) {
            return Math.PI + k;
        }

        @Override
        public int intAnswer(int index) {
            return -70000 - index;
        }

        @Override
        public float floatAnswer(int index) {
            return index + 0.3f;
        }

        @Override
        public double doubleAnswer(int index) {
            return Math.E * index + 0.1;
        }

        @Override
        public String textAnswer(Rows.Row r, int index) {
            return "r" + index + "." + r.method;
        }
    }

    /**
     * An early-bound VARIANT_BOOL answer: 0x0100 on the first call (nonzero in its high byte only, so true), 0 on
     * the second.
     */
    static final int HIGH_BYTE_TRUE = 0x0100;

    static final EditorSamples EARLY = new EditorSamples() {
        @Override
        public JComVariant boolAnswer(boolean flip) {
            return varOf(VT_I2, flip ? 0 : HIGH_BYTE_TRUE);
        }
    };

    final Rows rows = new Rows(IFACES, new EditorSamples(), EARLY)
            .again(Rows.Again.FLIPPED, Rows.Again.FLIPPED)
            .bestMatch(IFACES.proxyClass(BEST_MATCH_CLASS), IIDS.get(BEST_MATCH_CLASS))
            .slotIdentities(IIDS);

    @After
    public void tearDown() {
        rows.close();
    }

    // ------------------------------------------------------------------------------------------------------------
    // A: the natives of every class
    // ------------------------------------------------------------------------------------------------------------

    @Test
    public void everyClassDeclaresExactlyTheExpectedNatives() {
        int natives = rows.declaredNatives(false);
        assertEquals("sixteen interfaces", 16, IFACES.ifaces.size());
        assertEquals("425 late-bound and 273 early-bound natives", 698, IFACES.nativeCount());
        assertEquals(IFACES.nativeCount(), natives);
    }

    // ------------------------------------------------------------------------------------------------------------
    // B: late-bound rows against a dispatch recorder, C: early-bound rows against a slot recorder
    // ------------------------------------------------------------------------------------------------------------

    @Test
    public void lateBoundRowsSendTheirCallAndConvertTheirResult() {
        assertEquals("late-bound natives run", 425, rows.runLate());
    }

    @Test
    public void earlyBoundRowsCallTheirSlotWithTheirWords() {
        assertEquals("early-bound natives run", 273, rows.runEarly());
    }

    // ------------------------------------------------------------------------------------------------------------
    // Null object arguments, by position
    // ------------------------------------------------------------------------------------------------------------

    /** A JComVariant is checked late-bound only; early-bound its null is the runtime's affair. */
    @Test
    public void nullObjectArgumentsAreRefusedBeforeAnyCall() {
        // late-bound: 17 object and 2 variant positions; early-bound: 5 + 2 + 3 object positions
        assertEquals("checked positions", 29, rows.nullPositions());
    }

    // ------------------------------------------------------------------------------------------------------------
    // D: the control's event sink
    // ------------------------------------------------------------------------------------------------------------

    static final String DIID = "{AAAA0DA1-0CF1-491B-B34A-DFC1E4CF156E}";
    static final String IID_EventSinkIid = "{B14F3C49-0C7B-4439-A248-6229FE6D9605}";
    static final String EVENT_CLASS = "com.vrelmo.sorvendaeditctrl2._IQelEditorEvents";
    static final String NAMED = "Event calls with named parameters are not supported.";
    static final String NO_METHOD = "Unable to locate method";
    static final String INIT = "Java_com_vrelmo_sorvendaeditctrl2__1IQelEditorEvents__1_1JComEventListenerInit";
    static final int VT_BYREF_I2 = 0x4002;

    /** One event call: DISPID, Java method, rgvarg (last argument first) and the Java arguments it must give. */
    static final class Event {
        final int dispid;
        final String name;
        final int[] vt;
        final long[] bits;
        final String[] text;
        final Object[] java;

        Event(int dispid, String name, int[] vt, long[] bits, String[] text, Object... java) {
            this.dispid = dispid;
            this.name = name;
            this.vt = vt;
            this.bits = bits;
            this.text = text;
            this.java = java;
        }

        int send(int sink, boolean named, boolean ownThread) {
            return Servers.invokeWith(sink, dispid, vt, bits, text, named, ownThread);
        }

        @Override
        public String toString() {
            return name + Arrays.toString(java);
        }
    }

    /** A marker for "the proxy of this object" among the expected Java arguments. */
    static final class ProxyOf {
        final int object;

        ProxyOf(int object) {
            this.object = object;
        }

        @Override
        public String toString() {
            return "proxy of " + object;
        }
    }

    static final int[] NONE_VT = {};
    static final long[] NONE_BITS = {};

    /** The nine events, KeyDown twice; concept is the object that ConceptsDisplayed carries. */
    static List<Event> events(int concept) {
        return Arrays.asList(
                new Event(-602, "KeyDown", new int[] {VT_I2, VT_BYREF_I2}, new long[] {2, 13}, new String[2],
                        (short) 13, (short) 2),
                new Event(-602, "KeyDown", new int[] {VT_I2, VT_BYREF_I2}, new long[] {0xFFFF, 13}, new String[2],
                        (short) 13, (short) -1),
                new Event(-600, "Click", NONE_VT, NONE_BITS, new String[0]),
                new Event(-601, "DblClick", NONE_VT, NONE_BITS, new String[0]),
                new Event(4, "ShortcutKeyPressed", new int[] {VT_BSTR}, new long[1], new String[] {"Ctrl+F5"},
                        "Ctrl+F5"),
                new Event(5, "EmbeddedPropertySelected", new int[] {VT_BSTR, VT_BSTR}, new long[2],
                        new String[] {"b", "a"}, "a", "b"),
                new Event(6, "PlaybackMediaReferenceReached_Deprecated", new int[] {VT_I4, VT_BSTR, VT_BSTR},
                        new long[] {-123456, 0, 0}, new String[] {null, "ref", "media"}, "media", "ref", -123456),
                new Event(7, "CursorChanged", NONE_VT, NONE_BITS, new String[0]),
                new Event(8, "ConceptsDisplayed", new int[] {VT_DISPATCH}, new long[] {concept}, new String[1],
                        new ProxyOf(concept)),
                new Event(9, "ContentChanged", NONE_VT, NONE_BITS, new String[0]));
    }

    /** What a target's report methods received, as "event: text". */
    static final class Reports {
        final List<String> got = Collections.synchronizedList(new ArrayList<>());
        final List<Throwable> thrown = Collections.synchronizedList(new ArrayList<>());
    }

    /** What listener methods received: the method name, then its arguments. */
    static final class Deliveries {
        final List<List<Object>> got = Collections.synchronizedList(new ArrayList<>());

        void add(String name, Object... args) {
            List<Object> l = new ArrayList<>();
            l.add(name);
            l.addAll(Arrays.asList(args));
            got.add(l);
        }
    }

    /** A client-mode listener of every event. */
    public static class EditorListener extends _IQelEditorEvents {
        final Deliveries deliveries = new Deliveries();
        final Reports reports = new Reports();

        @Override
        public void KeyDown(short key, short shift) {
            deliveries.add("KeyDown", key, shift);
        }

        @Override
        public void Click() {
            deliveries.add("Click");
        }

        @Override
        public void DblClick() {
            deliveries.add("DblClick");
        }

        @Override
        public void ShortcutKeyPressed(String key) {
            deliveries.add("ShortcutKeyPressed", key);
        }

        @Override
        public void EmbeddedPropertySelected(String first, String second) {
            deliveries.add("EmbeddedPropertySelected", first, second);
        }

        @Override
        public void PlaybackMediaReferenceReached_Deprecated(String first, String second, int position) {
            deliveries.add("PlaybackMediaReferenceReached_Deprecated", first, second, position);
        }

        @Override
        public void CursorChanged() {
            deliveries.add("CursorChanged");
        }

        @Override
        public void ConceptsDisplayed(JComObject concepts) {
            deliveries.add("ConceptsDisplayed", concepts);
        }

        @Override
        public void ContentChanged() {
            deliveries.add("ContentChanged");
        }

        public void JComOnEventError(String event, String text) {
            reports.got.add(event + ": " + text);
        }

        public void JComOnEventException(String event, Throwable t) {
            reports.got.add(event + ": " + t.getMessage());
            reports.thrown.add(t);
        }
    }

    /** Its EmbeddedPropertySelected throws. */
    public static class ThrowingListener extends EditorListener {
        final RuntimeException thrown = new IllegalStateException("thrown by the listener");

        @Override
        public void EmbeddedPropertySelected(String first, String second) {
            throw thrown;
        }
    }

    /** A listener with none of the event methods, only the error report. */
    public static class ReportOnlyListener extends JComEventListener {
        final Reports reports = new Reports();

        public void JComOnEventError(String event, String text) {
            reports.got.add(event + ": " + text);
        }
    }

    /** A control proxy whose objects receive the reports of server mode. */
    public static class ReportingControl extends QelEditorCtrl {
        final Reports reports = new Reports();

        public void JComOnEventError(String event, String text) {
            reports.got.add(event + ": " + text);
        }
    }

    /** Receives server-mode events through the control proxy: one public method per event name. */
    public static class ServerListener {
        final Deliveries deliveries = new Deliveries();

        public void KeyDown(short key, short shift) {
            deliveries.add("KeyDown", key, shift);
        }

        public void Click() {
            deliveries.add("Click");
        }

        public void DblClick() {
            deliveries.add("DblClick");
        }

        public void ShortcutKeyPressed(String key) {
            deliveries.add("ShortcutKeyPressed", key);
        }

        public void EmbeddedPropertySelected(String first, String second) {
            deliveries.add("EmbeddedPropertySelected", first, second);
        }

        public void PlaybackMediaReferenceReached_Deprecated(String first, String second, int position) {
            deliveries.add("PlaybackMediaReferenceReached_Deprecated", first, second, position);
        }

        public void CursorChanged() {
            deliveries.add("CursorChanged");
        }

        public void ConceptsDisplayed(JComObject concepts) {
            deliveries.add("ConceptsDisplayed", concepts);
        }

        public void ContentChanged() {
            deliveries.add("ContentChanged");
        }
    }

    final List<String> eventProblems = new ArrayList<>();

    void eventProblem(String mode, Event e, String what) {
        eventProblems.add(mode + " " + e.name + " (DISPID " + e.dispid + "): " + what);
    }

    void reportEventProblems() {
        if (!eventProblems.isEmpty())
            fail(eventProblems.size() + " disagreement(s):\n  " + String.join("\n  ", eventProblems));
    }

    /**
     * Sends the event and checks the one delivery it must make: the Java arguments in order and type, and for the
     * object of ConceptsDisplayed a best-match proxy holding a reference of its own, released here.
     */
    void deliverOne(String mode, Event e, int sink, Deliveries d, Reports reports, int concept, boolean ownThread) {
        int before = d.got.size();
        int reportsBefore = reports.got.size();
        int refs = Servers.refs(concept);
        int hr = e.send(sink, false, ownThread);
        if (hr != 0) eventProblem(mode, e, "Invoke answered " + Integer.toHexString(hr));
        if (d.got.size() != before + 1) {
            eventProblem(mode, e, "expected one delivery, saw " + (d.got.size() - before) + "; reports "
                    + reports.got.subList(reportsBefore, reports.got.size()));
            return;
        }
        if (reports.got.size() != reportsBefore)
            eventProblem(mode, e, "unexpected reports " + reports.got.subList(reportsBefore, reports.got.size()));
        List<Object> got = d.got.get(before);
        if (!got.get(0).equals(e.name)) eventProblem(mode, e, "delivered as " + got.get(0));
        if (got.size() - 1 != e.java.length) {
            eventProblem(mode, e, "Java arguments " + got.subList(1, got.size()) + ", expected " + Arrays.toString(e.java));
            return;
        }
        for (int a = 0; a < e.java.length; a++) {
            Object expected = e.java[a], actual = got.get(a + 1);
            if (expected instanceof ProxyOf) {
                if (!(actual instanceof JComObject)) {
                    eventProblem(mode, e, "argument " + (a + 1) + ": expected a proxy but was " + actual);
                    continue;
                }
                JComObject p = (JComObject) actual;
                if (p.getClass() != JComObject.class)
                    eventProblem(mode, e, "best match of an object answering no mapped interface: expected "
                            + "dovedo.JComObject but was " + p.getClass().getName());
                if (p.comId != ((ProxyOf) expected).object)
                    eventProblem(mode, e, "proxy's pointer " + p.comId + ", expected " + ((ProxyOf) expected).object);
                if (Servers.refs(concept) != refs + 1)
                    eventProblem(mode, e, "the proxy should hold a reference of its own: refs " + refs + " before, "
                            + Servers.refs(concept) + " after");
                p.release();
            } else if (!expected.equals(actual)) {
                eventProblem(mode, e, "argument " + (a + 1) + ": expected " + expected + " ("
                        + expected.getClass().getSimpleName() + ") but was " + actual
                        + (actual == null ? "" : " (" + actual.getClass().getSimpleName() + ")"));
            }
        }
        if (Servers.refs(concept) != refs) eventProblem(mode, e, "references on the carried object changed");
    }

    /** A call with named arguments delivers nothing and is reported with the event's name. */
    void namedIsReported(String mode, Event e, int sink, Deliveries d, Reports reports, int concept) {
        int before = d == null ? 0 : d.got.size();
        int reportsBefore = reports.got.size();
        int refs = Servers.refs(concept);
        int hr = e.send(sink, true, false);
        if (hr != 0) eventProblem(mode, e, "named: Invoke answered " + Integer.toHexString(hr));
        if (d != null && d.got.size() != before) eventProblem(mode, e, "named: delivered " + d.got.get(before));
        List<String> got = new ArrayList<>(reports.got.subList(reportsBefore, reports.got.size()));
        List<String> want = Collections.singletonList(e.name + ": " + NAMED);
        if (!got.equals(want)) eventProblem(mode, e, "named: reports " + got + ", expected " + want);
        if (Servers.refs(concept) != refs) eventProblem(mode, e, "named: no object may be made for the event");
    }

    static int releaseToZero(int sink) {
        int n = Servers.releaseCount(sink), calls = 1;
        while (n > 0 && calls < 16) {
            n = Servers.releaseCount(sink);
            calls++;
        }
        return calls;
    }

    @Test
    public void clientModeDeliversEveryEventWithItsArguments() {
        Leaks leaks = new Leaks();
        int concept = Servers.newRecorder(new String[0]);
        EditorListener l = new EditorListener();
        assertTrue(l.__JComEventListenerInit());
        int sink = l.eventId;
        assertNotEquals("a sink was made", 0, sink);

        int[] q = Servers.query(sink, DIID);
        assertEquals("the event interface is answered", 0, q[0]);
        assertEquals(sink, q[1]);
        assertEquals(1, Servers.releaseCount(sink));
        q = Servers.query(sink, IID_EventSinkIid);
        assertEquals(0, q[0]);
        assertEquals("the sink names its event interface", DIID, Servers.guidAt(q[1]));

        boolean own = false;
        for (Event e : events(concept)) {
            deliverOne("client", e, sink, l.deliveries, l.reports, concept, own);
            own = !own;
        }
        for (Event e : events(concept)) namedIsReported("client", e, sink, l.deliveries, l.reports, concept);

        int delivered = l.deliveries.got.size(), reported = l.reports.got.size();
        for (int dispid : new int[] {198, -609, 0}) {
            assertEquals(0, Servers.invokeWith(sink, dispid, NONE_VT, NONE_BITS, new String[0], false, false));
            assertEquals(0, Servers.invokeWith(sink, dispid, NONE_VT, NONE_BITS, new String[0], true, false));
        }
        assertEquals("DISPIDs outside the table deliver nothing", delivered, l.deliveries.got.size());
        assertEquals("and report nothing", reported, l.reports.got.size());

        assertEquals("the first reference was the only one", 1, releaseToZero(sink));
        Servers.release(concept);
        reportEventProblems();
        leaks.check();
    }

    @Test
    public void clientModeReportsMissingMethodsAndThrownExceptions() {
        Leaks leaks = new Leaks();
        int concept = Servers.newRecorder(new String[0]);
        ReportOnlyListener bare = new ReportOnlyListener();
        Object[] init = Servers.callRaw(LIB, INIT, 'Z', bare);
        assertEquals("__JComEventListenerInit answers true", 1, init[0]);
        assertNull(init[1]);
        int sink = bare.eventId;
        assertNotEquals(0, sink);
        List<Event> all = events(concept);
        for (Event e : all) {
            int refs = Servers.refs(concept);
            int before = bare.reports.got.size();
            assertEquals(0, e.send(sink, false, false));
            List<String> got = new ArrayList<>(bare.reports.got.subList(before, bare.reports.got.size()));
            if (!got.equals(Collections.singletonList(e.name + ": " + NO_METHOD)))
                eventProblem("client without methods", e, "reports " + got);
            if (Servers.refs(concept) != refs) eventProblem("client without methods", e, "an object was made");
        }
        for (Event e : all) namedIsReported("client without methods", e, sink, null, bare.reports, concept);
        assertEquals(1, releaseToZero(sink));

        ThrowingListener t = new ThrowingListener();
        t.__JComEventListenerInit();
        Event selected = all.get(5);
        assertEquals("EmbeddedPropertySelected", selected.name);
        assertEquals(0, selected.send(t.eventId, false, true));
        assertEquals(Collections.singletonList("EmbeddedPropertySelected: thrown by the listener"), t.reports.got);
        assertSame("the very exception object", t.thrown, t.reports.thrown.get(0));
        deliverOne("client after a throw", all.get(6), t.eventId, t.deliveries, t.reports, concept, false);
        assertEquals(1, releaseToZero(t.eventId));
        Servers.release(concept);
        reportEventProblems();
        leaks.check();
    }

    @Test
    public void serverModeHandsEveryEventToTheControlsListeners() {
        Leaks leaks = new Leaks();
        int concept = Servers.newRecorder(new String[0]);
        int source = Servers.newEventSource(DIID, new String[0]);
        ReportingControl control = bind(ReportingControl.class, source);
        assertNull("another library's event class", control.__RemoteEventAdd("com.msxml4.XMLDOMDocumentEvents"));
        assertNull("the slash form", control.__RemoteEventAdd(EVENT_CLASS.replace('.', '/')));
        assertEquals(0, Servers.sinks(source));
        Object[] added = control.__RemoteEventAdd(EVENT_CLASS);
        assertNotNull(added);
        assertEquals(2, added.length);
        JComEventListener listener = (JComEventListener) added[0];
        assertEquals(JComEventListener.class, listener.getClass());
        assertNotEquals(0, listener.eventId);
        assertTrue(added[1] instanceof Integer);
        assertEquals("connected to the control", 1, Servers.sinks(source));

        ServerListener events = new ServerListener();
        control.addServerListener(events);
        boolean own = true;
        for (Event e : events(concept)) {
            deliverOne("server", e, listener.eventId, events.deliveries, control.reports, concept, own);
            own = !own;
        }
        for (Event e : events(concept))
            namedIsReported("server", e, listener.eventId, events.deliveries, control.reports, concept);
        int delivered = events.deliveries.got.size();
        for (int dispid : new int[] {198, -609})
            assertEquals(0, Servers.invokeWith(listener.eventId, dispid, NONE_VT, NONE_BITS, new String[0], false,
                    false));
        assertEquals("the document events are not the control's", delivered, events.deliveries.got.size());

        control.__JComUnadvise(listener, (Integer) added[1]);
        assertEquals(0, Servers.sinks(source));
        listener.__JComReleaseSink();
        control.release();
        assertEquals(1, Servers.refs(source));
        Servers.release(source);
        Servers.release(concept);
        reportEventProblems();
        leaks.check();
    }
}
