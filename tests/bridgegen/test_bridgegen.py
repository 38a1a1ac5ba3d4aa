"""Tests of the generator: the JNI name rule, the checks that refuse bad rows,
and golden outputs of the probe library (rewritten with REBASELINE=1)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "bridgegen"))
import bridgegen  # noqa: E402

GENERATOR = os.path.join(ROOT, "tools", "bridgegen", "bridgegen.py")
PROBE = os.path.join(ROOT, "tests", "probe")
GOLDEN = os.path.join(HERE, "golden")
GOLDEN_FILES = ["natives_probe.cpp", "classes.cpp", "exports.txt", "probebridge.def", "java/probe/IDispProbeLeaf.java"]

CLASSES = """
coclass 1 Thing {5EC0A0B1-1D2E-4F30-9A41-0000000C0001} Thing.One Thing.One
iid 1 IThing {5EC0A0B1-1D2E-4F30-9A41-000000000A01} dispatch
iid 2 IEarly {5EC0A0B1-1D2E-4F30-9A41-000000000B01} vtable
enum Kind A=0
"""


def run(classes, table, read=None):
    """Runs the generator; with `read`, returns that output file's text too."""
    d = tempfile.mkdtemp()
    try:
        c = os.path.join(d, "classes.tbl")
        t = os.path.join(d, "t.tbl")
        with open(c, "w") as f:
            f.write(classes)
        with open(t, "w") as f:
            f.write(table)
        r = subprocess.run([sys.executable, GENERATOR, "--library", "lib", "--package", "p", "--classes", c,
                            "--out", os.path.join(d, "out"), t], capture_output=True, text=True)
        if read is None:
            return r
        with open(os.path.join(d, "out", read)) as f:
            return r, f.read()
    finally:
        shutil.rmtree(d)


class JniNames(unittest.TestCase):
    def test_mangling(self):
        cases = [
            ("com/msxml4/IXMLDOMNode", "com_msxml4_IXMLDOMNode"),
            ("__JComLoad", "_1_1JComLoad"),
            ("clone_", "clone_1"),
            ("Ljava/lang/String;", "Ljava_lang_String_2"),
            ("[S", "_3S"),
            ("_IQelEditorEvents", "_1IQelEditorEvents"),
            ("caf\u00e9", "caf_000e9"),
        ]
        for given, expected in cases:
            self.assertEqual(expected, bridgegen.mangle(given), given)

    def test_short_and_long_forms(self):
        self.assertEqual("Java_com_msxml4_IXMLDOMNode_getXml",
                         bridgegen.jni_name("com/msxml4/IXMLDOMNode", "getXml", "", False))
        self.assertEqual("Java_com_msxml4_IXMLDOMNode_selectNodes__Ljava_lang_String_2",
                         bridgegen.jni_name("com/msxml4/IXMLDOMNode", "selectNodes", "Ljava/lang/String;", True))
        self.assertEqual("Java_com_msxml4_IXTLRuntime_formatNumber__DLjava_lang_String_2",
                         bridgegen.jni_name("com/msxml4/IXTLRuntime", "formatNumber", "DLjava/lang/String;", True))


class RefusedRows(unittest.TestCase):
    """Each bad table is refused with a message naming the fault."""

    def test_bad_rows(self):
        cases = [
            ("interface IThing dispatch\n m String 1 grab void\n", "unknown invoke kind"),
            ("interface IThing dispatch\n m String,String 1 put void\n", "a put takes one parameter"),
            ("interface IThing dispatch\n m Banana 1 method void\n", "unknown parameter type"),
            ("interface IThing dispatch\n m - 1 method Banana\n", "unknown result"),
            ("interface IThing vtable\n m - 3 out int\n", "is dispatch in the interface map"),
            ("interface IEarly vtable\n m int,int 3 i4 void\n", "2 parameters but 1 thunk arguments"),
            ("interface IEarly vtable\n m - 3 - int\n", "ends with out"),
            ("interface IEarly vtable\n m boolean 3 i4 void\n", "travels as i2"),
            ("interface IEarly vtable\n m JComVariant 3 r8 void\n", "as var or i4"),
            ("interface IThing dispatch : IMissing\n", "is not defined before"),
            ("interface INowhere dispatch\n", "not in the interface map"),
            ("interface IThing dispatch\n m - 1 method void\n m - 2 method void\n", "exported twice"),
            ("interface IThing dispatch\n m - 1 method void bogus=1\n", "unknown option"),
        ]
        for table, message in cases:
            r = run(CLASSES, table)
            self.assertNotEqual(0, r.returncode, table)
            self.assertIn(message, r.stderr, table)

    def test_good_table_passes(self):
        r = run(CLASSES, "interface IThing dispatch\n m Kind,int/INT 1 method Kind\n"
                         "interface IEarly vtable\n e boolean,JComVariant 3 i2,var,out String\n")
        self.assertEqual(0, r.returncode, r.stderr)


class Enumerations(unittest.TestCase):
    def test_lines_of_one_enumeration_add_to_it(self):
        r, java = run(CLASSES + "enum Kind B=0x10 C=-1\n", "", "java/p/Kind.java")
        self.assertEqual(0, r.returncode, r.stderr)
        consts = [l.strip() for l in java.splitlines() if "static final" in l]
        self.assertEqual(["public static final int A = 0;", "public static final int B = 0x10;",
                          "public static final int C = -1;"], consts)

    def test_bad_constants(self):
        cases = [("enum Kind B\n", "not a constant"), ("enum Kind B=x\n", "not a constant"),
                 ("enum Kind B=0xFFFFFFFF\n", "not a constant"), ("enum Kind A=1\n", "Kind.A defined twice")]
        for line, message in cases:
            r = run(CLASSES + line, "")
            self.assertNotEqual(0, r.returncode, line)
            self.assertIn(message, r.stderr, line)


class Chains(unittest.TestCase):
    CLASSES = CLASSES + "iid 3 IDer {5EC0A0B1-1D2E-4F30-9A41-000000000A03} dispatch\n"
    TABLE = ("interface IThing dispatch\n get - 1 get IThing\n put IThing 2 method void\n"
             "interface IDer dispatch : IThing%s\n own - 3 method int\n")

    def test_repeated_members_come_first_under_the_derived_name(self):
        r, java = run(self.CLASSES, self.TABLE % "", "java/p/IDer.java")
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn("extends IThing", java)
        body = [l.strip() for l in java.splitlines() if "native" in l]
        self.assertEqual(["public native IThing get();", "public native void put(IThing a1);",
                          "public native int own();",
                          "public native boolean __JComLoad(dovedo.JComObject other, boolean allowDispatch);"], body)

    def test_renamed_chain_names_the_derived_class_where_the_base_stood(self):
        r, java = run(self.CLASSES, self.TABLE % " renamed", "java/p/IDer.java")
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn("extends dovedo.JComObject", java)
        self.assertIn("public native IDer get();", java)
        self.assertIn("public native void put(IDer a1);", java)
        r, exports = run(self.CLASSES, self.TABLE % " renamed", "exports.txt")
        self.assertIn("Java_p_IDer_put__Lp_IDer_2@12", exports)


class Golden(unittest.TestCase):
    def test_probe_library(self):
        out = tempfile.mkdtemp()
        try:
            subprocess.run([sys.executable, GENERATOR, "--library", "probebridge", "--package", "probe",
                            "--classes", os.path.join(PROBE, "classes.tbl"), "--out", out,
                            os.path.join(PROBE, "probe.tbl")], check=True)
            for name in GOLDEN_FILES:
                with open(os.path.join(out, name)) as f:
                    actual = f.read()
                golden = os.path.join(GOLDEN, name.replace("/", "_") + ".golden")
                if os.environ.get("REBASELINE") == "1":
                    os.makedirs(GOLDEN, exist_ok=True)
                    with open(golden, "w") as f:
                        f.write(actual)
                    continue
                with open(golden) as f:
                    self.assertEqual(f.read(), actual, "%s differs from its golden copy" % name)
        finally:
            shutil.rmtree(out)


if __name__ == "__main__":
    unittest.main()
