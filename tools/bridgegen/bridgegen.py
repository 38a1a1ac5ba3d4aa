#!/usr/bin/env python3
"""Generates a bridge library's glue from its member tables.

Input: the library's class file (creatable classes, the interface map in
order, the event interface, enumerations) and one member table file per group
of interfaces. Output, all into the build directory:
  natives_<table>.cpp   the exported member wrappers of that table's interfaces
  classes.cpp           the class tables, the coclass natives, every __JComLoad
                        and the event natives
  <library>.def         the Windows export list with decorated names, JNI_OnLoad
                        among them
  exports.txt           the same names, one per line
  java/...              the Java proxy, coclass, event and enumeration classes
  java-sources.txt      the list of Java files

Table syntax (whitespace-separated columns, '#' starts a comment):
  interface NAME dispatch|vtable [: BASE [renamed]]
                                              BASE's members are repeated first; with
                                              "renamed", NAME stands wherever BASE stood
    method  params  dispid  invoke  result  [omit=N]          dispatch rows
    method  params  slot    kinds   result                    vtable rows
  params: '-' or a comma list of String JComVariant JComObject int int/INT
          int/UI4 boolean double float short short[] int[] String[] or a class
          of the library (interface, enumeration, record)
  invoke: method get put putref;  kinds: '-' or a comma list of i4 i2 r8 r4 var out
  result: void String Object boolean int float double best JComObject or a class
"""
import argparse
import copy
import os
import re
import sys

INVOKE = {"method": ("DISPATCH_METHOD", 1), "get": ("DISPATCH_PROPERTYGET", 2),
          "put": ("DISPATCH_PROPERTYPUT", 4), "putref": ("DISPATCH_PROPERTYPUTREF", 8)}
# Event arguments: Java type, JNI signature, the sink's argument kind.
EVENT_ARGS = {"short&": ("short", "S", "ShortByRef"), "short": ("short", "S", "Short"), "int": ("int", "I", "Int"),
              "String": ("String", "Ljava/lang/String;", "String"),
              "JComObject": ("dovedo.JComObject", "Ldovedo/JComObject;", "Object")}
THUNK_KINDS = {"i4": "I4", "i2": "I2", "r8": "R8", "r4": "R4", "var": "Var", "out": "Out"}
GUID_RE = re.compile(r"^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$")
# An enumeration constant as Java writes it: decimal, or hexadecimal without a sign.
INT_RE = re.compile(r"^(-?(0|[1-9][0-9]*)|0x[0-9A-Fa-f]+)$")


class TableError(Exception):
    pass


# --------------------------------------------------------------------------
# JNI names

def mangle(s):
    out = []
    for ch in s:
        if ch == "_":
            out.append("_1")
        elif ch == ";":
            out.append("_2")
        elif ch == "[":
            out.append("_3")
        elif ch in "/.":
            out.append("_")
        elif ch.isascii() and ch.isalnum():
            out.append(ch)
        else:
            out.append("_0%04x" % ord(ch))
    return "".join(out)


def jni_name(java_class_slash, method, sig_params, long_form):
    name = "Java_" + mangle(java_class_slash) + "_" + mangle(method)
    if long_form:
        name += "__" + mangle(sig_params)
    return name


# --------------------------------------------------------------------------
# The library model

class Library:
    def __init__(self, name, package):
        self.name = name
        self.package = package          # slash form, e.g. com/msxml4
        self.coclasses = []             # (k, name, clsid, guid_text, lookup or None, events)
        self.iids = []                  # (pos, name, iid, style)
        self.event = None               # (name, diid, [(dispid, method, sig)], sink)
        self.enums = {}                 # name -> [(const, value)]
        self.records = {}               # name -> (size, fields array name, [(java name, VT, offset, signature)])
        self.typelib = None             # (libid, major, minor, lcid)
        self.interfaces = {}            # name -> Interface (with member tables)
        self.tables = []                # (table stem, [Interface])
        self.shadowing = {}             # interface name -> its shadowing member names

    def java_class(self, name):
        return self.package + "/" + name

    def is_interface(self, name):
        return any(n == name for _, n, _, _ in self.iids)

    def style(self, name):
        for _, n, _, style in self.iids:
            if n == name:
                return style
        raise TableError("interface %s is not in the interface map" % name)


class Member:
    def __init__(self, iface, method, params, where, raw):
        self.iface, self.method, self.params, self.where, self.raw = iface, method, params, where, raw

    def renamed(self, old, new):
        m = copy.copy(self)
        m.params = [new if p == old else p for p in self.params]
        m.result = new if self.result == old else self.result
        return m


class Interface:
    def __init__(self, name, style, base, where, renames=False):
        self.name, self.style, self.base, self.where = name, style, base, where
        self.renames = renames  # the base's members name this class wherever they name the base
        self.own = []

    def chain(self, lib):
        members = lib.interfaces[self.base].chain(lib) if self.base else []
        if self.renames:
            members = [m.renamed(self.base, self.name) for m in members]
        return members + self.own


def split_list(col):
    return [] if col == "-" else col.split(",")


def parse_guid(text, where):
    if not GUID_RE.match(text):
        raise TableError("%s: not a braced upper-case GUID: %s" % (where, text))
    return text


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if line:
                yield "%s:%d" % (os.path.basename(path), n), line.split()


def parse_classes(lib, path):
    last_record = None
    for where, t in read_lines(path):
        kind = t[0]
        if kind == "coclass":
            # coclass K NAME CLSID GUID-TEXT LOOKUP|- [events]
            k, name, clsid, text, lookup = int(t[1]), t[2], parse_guid(t[3], where), t[4], t[5]
            if k != len(lib.coclasses) + 1:
                raise TableError("%s: class %d out of order" % (where, k))
            lib.coclasses.append((k, name, clsid, text, None if lookup == "-" else lookup,
                                  "events" in t[6:]))
        elif kind == "iid":
            # iid POS NAME IID dispatch|vtable
            pos, name, iid, style = int(t[1]), t[2], parse_guid(t[3], where), t[4]
            if pos != len(lib.iids) + 1 or style not in ("dispatch", "vtable"):
                raise TableError("%s: bad interface map entry" % where)
            lib.iids.append((pos, name, iid, style))
        elif kind == "event":
            # event NAME DIID SINK-CLASS
            lib.event = (t[1], parse_guid(t[2], where), [], t[3] if len(t) > 3 else None)
        elif kind == "on":
            # on DISPID METHOD ARGS
            args = split_list(t[3])
            for a in args:
                if a not in EVENT_ARGS:
                    raise TableError("%s: unknown event argument %s" % (where, a))
            if len(args) > 3:
                raise TableError("%s: an event takes three arguments at most" % where)
            lib.event[2].append((int(t[1]), t[2], args))
        elif kind == "enum":
            # enum NAME CONST=VALUE ...; further lines of one NAME add to it
            consts = lib.enums.setdefault(t[1], [])
            for c in t[2:]:
                const, _, value = c.partition("=")
                if not const or not INT_RE.match(value) or not -2**31 <= int(value, 0) < 2**31:
                    raise TableError("%s: not a constant NAME=VALUE of a 32-bit int: %s" % (where, c))
                if const in (x for x, _ in consts):
                    raise TableError("%s: %s.%s defined twice" % (where, t[1], const))
                consts.append((const, value))
        elif kind == "record":
            # record NAME SIZE FIELD-TABLE, then its fields in COM layout order
            lib.records[t[1]] = (int(t[2]), t[3], [])
            last_record = t[1]
        elif kind == "field":
            # field JAVA-NAME VARTYPE OFFSET JNI-SIGNATURE
            lib.records[last_record][2].append((t[1], int(t[2]), int(t[3]), t[4]))
        elif kind == "typelib":
            # typelib LIBID MAJOR MINOR LCID
            lib.typelib = (parse_guid(t[1], where), int(t[2]), int(t[3]), int(t[4]))
        else:
            raise TableError("%s: unknown line %s" % (where, kind))


def parse_table(lib, path):
    stem = os.path.splitext(os.path.basename(path))[0]
    ifaces = []
    current = None
    for where, t in read_lines(path):
        if t[0] == "interface":
            name, style = t[1], t[2]
            base = t[4] if len(t) > 4 and t[3] == ":" else None
            renames = len(t) > 5 and t[5] == "renamed"
            if style != lib.style(name):
                raise TableError("%s: %s is %s in the interface map" % (where, name, lib.style(name)))
            if base and base not in lib.interfaces:
                raise TableError("%s: base %s is not defined before %s" % (where, base, name))
            current = Interface(name, style, base, where, renames)
            if name in lib.interfaces:
                raise TableError("%s: %s defined twice" % (where, name))
            lib.interfaces[name] = current
            ifaces.append(current)
            continue
        if current is None:
            raise TableError("%s: member outside an interface" % where)
        current.own.append(parse_member(lib, current, where, t))
    lib.tables.append((stem, ifaces))


def parse_member(lib, iface, where, t):
    if len(t) < 5:
        raise TableError("%s: a row has five columns at least" % where)
    method, params = t[0], split_list(t[1])
    for p in params:
        java_type(lib, p, where)
    m = Member(iface.name, method, params, where, t)
    m.result = t[4]
    result_kind(lib, m.result, iface.style, where)
    if iface.style == "dispatch":
        m.dispid = int(t[2])
        if t[3] not in INVOKE:
            raise TableError("%s: unknown invoke kind %s" % (where, t[3]))
        m.invoke = t[3]
        m.omit = 0
        for opt in t[5:]:
            key, _, value = opt.partition("=")
            if key != "omit":
                raise TableError("%s: unknown option %s" % (where, opt))
            m.omit = int(value)
        if m.invoke in ("put", "putref") and (len(params) != 1 or m.result != "void"):
            raise TableError("%s: a put takes one parameter and returns void" % where)
    else:
        m.slot = int(t[2])
        m.kinds = split_list(t[3])
        if len(t) > 5:
            raise TableError("%s: vtable rows take no options" % where)
        check_thunk_kinds(lib, m, where)
    return m


# --------------------------------------------------------------------------
# Kinds

def java_type(lib, p, where):
    """(Java source type, JNI signature, C type, argument bytes) of a parameter."""
    simple = {
        "String": ("String", "Ljava/lang/String;", "jstring", 4),
        "JComVariant": ("dovedo.JComVariant", "Ldovedo/JComVariant;", "jobject", 4),
        "JComObject": ("dovedo.JComObject", "Ldovedo/JComObject;", "jobject", 4),
        "int": ("int", "I", "jint", 4), "int/INT": ("int", "I", "jint", 4), "int/UI4": ("int", "I", "jint", 4),
        "count": ("int", "I", "jint", 4),
        "boolean": ("boolean", "Z", "jboolean", 4), "double": ("double", "D", "jdouble", 8),
        "float": ("float", "F", "jfloat", 4), "short": ("short", "S", "jshort", 4),
        "short[]": ("short[]", "[S", "jshortArray", 4), "int[]": ("int[]", "[I", "jintArray", 4),
        "String[]": ("String[]", "[Ljava/lang/String;", "jobjectArray", 4),
    }
    if p in simple:
        return simple[p]
    if lib.is_interface(p) or p in lib.enums or p in lib.records:
        return (p, "L%s;" % lib.java_class(p), "jobject", 4)
    raise TableError("%s: unknown parameter type %s" % (where, p))


RESULTS = {  # result -> (Java type, C type, result kind)
    "void": ("void", "void", "Void"), "String": ("String", "jstring", "StringResult"),
    "Object": ("Object", "jobject", "ObjectResult"), "boolean": ("boolean", "jboolean", "BoolResult"),
    "int": ("int", "jint", "IntResult"), "float": ("float", "jfloat", "FloatResult"),
    "double": ("double", "jdouble", "DoubleResult"), "best": ("Object", "jobject", "BestResult"),
    "JComObject": ("dovedo.JComObject", "jobject", "BestResult"),
}


def result_kind(lib, r, style, where):
    if r in RESULTS:
        return RESULTS[r]
    if lib.is_interface(r):
        return (r, "jobject", "IfaceResult")
    if r in lib.enums and style == "dispatch":
        return (r, "jobject", "EnumResult")
    raise TableError("%s: unknown result %s" % (where, r))


def result_class(lib, r):
    return lib.java_class(r) if (lib.is_interface(r) or r in lib.enums) else None


def dispatch_param_kind(lib, p, where):
    kinds = {"String": "String", "JComVariant": "Variant", "JComObject": "Iface", "int": "Int",
             "int/INT": "IntInt", "int/UI4": "IntUI4", "boolean": "Bool", "double": "Double", "float": "Float",
             "String[]": "StringArray"}
    if p in kinds:
        return kinds[p]
    if lib.is_interface(p):
        return "Iface"
    if p in lib.enums:
        return "Enum"
    raise TableError("%s: %s is no parameter of a dispatch wrapper" % (where, p))


def vtable_param_kind(lib, p, kind, where):
    """The bridge kind of one vtable parameter, checked against its thunk kind."""
    table = {"int": ("Int", "i4"), "boolean": ("Bool", "i2"), "double": ("Double", "r8"),
             "float": ("Float", "r4"), "String": ("String", "i4"), "JComObject": ("Iface", "i4"),
             "short": ("Char", "i4"), "count": ("CharCount", "i4"), "short[]": ("ShortArray", "i4"),
             "int[]": ("IntArray", "i4")}
    if p == "JComVariant":
        want = {"var": "VariantByValue", "i4": "Variant"}
        if kind not in want:
            raise TableError("%s: a JComVariant travels as var or i4, not %s" % (where, kind))
        return want[kind]
    if p in table:
        name, expected = table[p]
    elif lib.is_interface(p):
        name, expected = "Iface", "i4"
    elif p in lib.records:
        name, expected = "RecordOf<Record_%s>" % p, "i4"
    else:
        raise TableError("%s: %s is no parameter of a vtable wrapper" % (where, p))
    if kind != expected:
        raise TableError("%s: %s travels as %s, not %s" % (where, p, expected, kind))
    return name


def check_thunk_kinds(lib, m, where):
    kinds = list(m.kinds)
    for k in kinds:
        if k not in THUNK_KINDS:
            raise TableError("%s: unknown thunk kind %s" % (where, k))
    has_out = m.result != "void"
    if has_out != (bool(kinds) and kinds[-1] == "out") or kinds.count("out") > int(has_out):
        raise TableError("%s: a member with a result ends with out, and only then" % where)
    if len(kinds) - int(has_out) != len(m.params):
        raise TableError("%s: %d parameters but %d thunk arguments" % (where, len(m.params), len(kinds)))
    m.param_kinds = [vtable_param_kind(lib, p, k, where) for p, k in zip(m.params, kinds)]


# --------------------------------------------------------------------------
# Emission

HEADER_CPP = "// Generated by bridgegen from %s; do not edit.\n"
HEADER_JAVA = "// Generated by bridgegen from %s; do not edit.\n"


class Export:
    """An exported function: `name` as Windows exports it (decorated with `size`),
    `symbol` its function's own name, which exports it everywhere else."""

    def __init__(self, name, size, symbol=None):
        self.name, self.size, self.symbol = name, size, symbol or name


def signature(lib, params):
    return "".join(java_type(lib, p, "")[1] for p in params)


def arg_bytes(lib, params):
    return 8 + sum(java_type(lib, p, "")[3] for p in params)


def shadowing(lib, cls):
    """The names of the class's parameterless members that a member with
    parameters shares. A JVM looks a native up by its short name first; where
    exported names carry no argument size, the parameterless member's short
    name would bind the other overloads to it."""
    if cls not in lib.shadowing:
        chain = lib.interfaces[cls].chain(lib)
        bare = {m.method for m in chain if not m.params}
        lib.shadowing[cls] = bare & {m.method for m in chain if m.params}
    return lib.shadowing[cls]


def member_export(lib, cls, m):
    sig = signature(lib, m.params)
    name = jni_name(lib.java_class(cls), m.method, sig, bool(m.params))
    # Such a member's function carries its long name, which the JVM tries
    # next; Windows exports it under the decorated short name all the same.
    symbol = None
    if not m.params and m.method in shadowing(lib, cls):
        symbol = jni_name(lib.java_class(cls), m.method, sig, True)
    return Export(name, arg_bytes(lib, m.params), symbol)


def prototype(lib, cls, m):
    """The exported function's C declaration, without the trailing brace or semicolon."""
    ex = member_export(lib, cls, m)
    ctype = result_kind(lib, m.result, lib.interfaces[m.iface].style, m.where)[1]
    cparams = "".join(", %s a%d" % (java_type(lib, p, m.where)[2], i + 1) for i, p in enumerate(m.params))
    return "JNIEXPORT %s JNICALL %s(JNIEnv* env, jobject self%s)" % (ctype, ex.symbol, cparams)


def emit_member(lib, cls, m):
    ex = member_export(lib, cls, m)
    rkind = result_kind(lib, m.result, lib.interfaces[m.iface].style, m.where)[2]
    args = "".join(", a%d" % (i + 1) for i in range(len(m.params)))
    rcls = result_class(lib, m.result)
    rcls = '"%s"' % rcls if rcls else "nullptr"
    lines = [prototype(lib, cls, m) + " {"]
    if lib.interfaces[m.iface].style == "dispatch":
        kinds = "".join(", bridge::" + dispatch_param_kind(lib, p, m.where) for p in m.params)
        lines.append("    static constexpr bridge::DispMember m = {%d, %s, %s};"
                     % (m.dispid, INVOKE[m.invoke][0], rcls))
        lines.append("    return bridge::dispatch_call<bridge::%s, %d%s>(env, self, m%s);"
                     % (rkind, m.omit, kinds, args))
    else:
        kinds = "".join(", bridge::" + k for k in m.param_kinds)
        thunk = "".join(", bridge::thunk::" + THUNK_KINDS[k] for k in m.kinds)
        lines.append("    return bridge::vtable_call<bridge::%s%s>(env, self, &bridge::vtable_thunk<%d%s>, %s%s);"
                     % (rkind, kinds, m.slot, thunk, rcls, args))
    lines.append("}")
    return ex, "\n".join(lines)


def record_structs(lib):
    """The description of each record type that a record argument needs."""
    out = []
    for name, (size, table, fields) in lib.records.items():
        out += ["extern const RecordFieldDesc %s[];" % table,
                "struct Record_%s {" % name, "    static constexpr int size = %d;" % size,
                "    static constexpr int count = %d;" % len(fields),
                "    static const RecordFieldDesc* fields() { return %s; }" % table, "};", ""]
    return out


def natives_cpp(lib, stem, ifaces, source):
    out = [HEADER_CPP % source, '#include "dispatch_frame.h"', '#include "vtable_frame.h"', ""]
    if any(p in lib.records for i in ifaces for m in i.chain(lib) for p in m.params):
        out += record_structs(lib)
    out += ['extern "C" {', ""]
    exports = []
    for iface in ifaces:
        for m in iface.chain(lib):
            ex, code = emit_member(lib, iface.name, m)
            exports.append(ex)
            out += [code, ""]
    out.append('}  // extern "C"')
    return exports, "\n".join(out) + "\n"


def guid_init(text):
    g = text.strip("{}").split("-")
    d4 = g[3] + g[4]
    return "{0x%s, 0x%s, 0x%s, {%s}}" % (g[0], g[1], g[2],
                                          ", ".join("0x" + d4[i:i + 2] for i in range(0, 16, 2)))


def classes_cpp(lib, source):
    ex = []
    out = [HEADER_CPP % source, '#include "objects.h"', '#include "tables.h"']
    sink = lib.event[3] if lib.event else None
    if sink:
        out.append('#include "event_sink.h"')
    out += ["", "// Creatable classes, in class order.", "CLSID coclassClsids[] = {"]
    out += ["    %s,  // %d %s" % (guid_init(c[2]), c[0], c[1]) for c in lib.coclasses]
    out += ["};", "const char* const coclassProgIds[] = {"]
    out += ['    "%s",' % c[3] for c in lib.coclasses]
    out += ["};", "const OLECHAR* const coclassLookupNames[] = {"]
    out += ['    %s,' % ('OLESTR("%s")' % c[4] if c[4] else "nullptr") for c in lib.coclasses]
    out += ["};", "const int coclassCount = %d;" % len(lib.coclasses), "", "// Interface identifiers."]
    for _, name, iid, _ in lib.iids:
        out.append("extern const IID IID_%s = %s;" % (name, guid_init(iid)))
    if lib.event:
        out.append("extern const IID DIID_%s = %s;" % (lib.event[0], guid_init(lib.event[1])))
    if sink:
        name, _, events, _ = lib.event
        out += ["", "// The event sink of %s and its events." % name,
                "class %s final : public bridge::EventSink<%s> {" % (sink, sink), "public:",
                "    using EventSink::EventSink;", "    static const bridge::EventTable events;", "};", "",
                "static const bridge::EventRow eventRows[] = {"]
        for dispid, method, args in events:
            kinds = ", ".join("bridge::EventArg::" + EVENT_ARGS[a][2] for a in args)
            out.append('    {%d, "%s", "%s", %d, {%s}},' % (dispid, method, event_signature(args), len(args), kinds))
        out += ["};", 'const bridge::EventTable %s::events = {&DIID_%s, "%s", eventRows, %d};'
                % (sink, name, (lib.java_class(name)).replace("/", "."), len(events))]
    if lib.typelib:
        libid, major, minor, lcid = lib.typelib
        out += ["", "// The wrapped type library.", "static const GUID libid = %s;" % guid_init(libid),
                "extern const TypeLibIdent typeLibIdent = {&libid, %d, %d, %d};" % (major, minor, lcid)]
    if lib.records:
        out += ["", "// Record types that cross to Java, with their field tables."]
        descs = []
        for name, (size, table, fields) in lib.records.items():
            out.append("extern const RecordFieldDesc %s[] = {" % table)
            for jname, vt, offset, sig in fields:
                jtype = sig[1:-1] if sig.startswith("L") else sig
                out.append('    {%d, %d, OLESTR("%s"), "%s", "%s", "%s", 0},' % (vt, offset, jname, jname, sig, jtype))
            out += ["};", "extern const int %sCount = %d;" % (table, len(fields))]
            descs.append('    {0, %d, "%s", %s, %d},' % (size, lib.java_class(name), table, len(fields)))
        out += ["extern const RecordTypeDesc recordTypes[] = {"] + descs + ["};"]
    out += ["", "const IidMapEntry iidMap[] = {"]
    out += ['    {&IID_%s, "%s"},' % (n, lib.java_class(n)) for _, n, _, _ in lib.iids]
    out += ["};", "const int iidMapCount = %d;" % len(lib.iids), "", 'extern "C" {', ""]

    for k, name, _, _, _, events in lib.coclasses:
        cls = lib.java_class(name)
        trio = [("__JComGetGUID", "jstring", "jclass", "", "bridge::coclass_guid(env, %d)" % k, 8),
                ("__JComNewObj", "jobject", "jclass", ", jclass cls", "bridge::coclass_new_object(env, cls)", 12),
                ("__JComCreateObject", "jboolean", "jobject", ", jboolean active",
                 "bridge::coclass_create(env, self, active, %d)" % k, 12)]
        if events:
            if not sink:
                raise TableError("class %s raises events but the library has no event sink" % name)
            trio.append(("__RemoteEventAdd", "jobjectArray", "jobject", ", jstring eventClass",
                         "bridge::remote_event_add<%s>(env, self, eventClass)" % sink, 12))
        for method, ctype, selft, params, call, size in trio:
            e = Export(jni_name(cls, method, "", False), size)
            ex.append(e)
            out += ["JNIEXPORT %s JNICALL %s(JNIEnv* env, %s self%s) {" % (ctype, e.name, selft, params),
                    "    (void)self;" if selft == "jclass" else "", "    return %s;" % call, "}", ""]
    loads = [(n, "IID_" + n, "Vtable" if s == "vtable" else "Dispatch") for _, n, _, s in lib.iids]
    if lib.event:
        loads.append((lib.event[0], "DIID_" + lib.event[0], "Event"))
    for name, iid, style in loads:
        e = Export(jni_name(lib.java_class(name), "__JComLoad", "", False), 16)
        ex.append(e)
        out += ["JNIEXPORT jboolean JNICALL %s(JNIEnv* env, jobject self, jobject other, jboolean allowDispatch) {"
                % e.name,
                "    return bridge::load_interface(env, self, other, allowDispatch, %s, bridge::LoadStyle::%s);"
                % (iid, style), "}", ""]
    if sink:
        e = Export(jni_name(lib.java_class(lib.event[0]), "__JComEventListenerInit", "", False), 8)
        ex.append(e)
        out += ["JNIEXPORT jboolean JNICALL %s(JNIEnv* env, jobject self) {" % e.name,
                "    return bridge::event_listener_init<%s>(env, self);" % sink, "}", ""]
    out.append('}  // extern "C"')
    return ex, "\n".join(line for line in out if line != "") + "\n"


def event_signature(args):
    return "(" + "".join(EVENT_ARGS[a][1] for a in args) + ")V"


def java_file(lib, name, body, source, extends="dovedo.JComObject", doc=None):
    pkg = lib.package.replace("/", ".")
    lines = [HEADER_JAVA % source, "package %s;" % pkg, ""]
    if doc:
        lines.append("/** %s */" % doc)
    lines += ["public class %s extends %s {" % (name, extends),
              "    static {", '        System.loadLibrary("%s");' % lib.name, "    }", "",
              "    public %s() {}" % name, ""]
    lines += ["    " + b for b in body]
    lines.append("}")
    return "\n".join(lines) + "\n"


def java_param_list(lib, params):
    return ", ".join("%s a%d" % (java_type(lib, p, "")[0], i + 1) for i, p in enumerate(params))


def java_interface(lib, name, source):
    iface = lib.interfaces.get(name)
    body = []
    extends = "dovedo.JComObject"
    if iface:
        if iface.base and not iface.renames:
            extends = iface.base
        for m in iface.chain(lib):
            rtype = result_kind(lib, m.result, iface.style, m.where)[0]
            body.append("public native %s %s(%s);" % (rtype, m.method, java_param_list(lib, m.params)))
    body += ["", "@Override", "public native boolean __JComLoad(dovedo.JComObject other, boolean allowDispatch);"]
    return java_file(lib, name, body, source, extends, "Proxy of the COM interface %s." % name)


def java_coclass(lib, c, source):
    body = ["public static native String __JComGetGUID();", "",
            "public static native Object __JComNewObj(Class<?> cls);", "",
            "public native boolean __JComCreateObject(boolean active);"]
    if c[5]:
        body += ["", "public native Object[] __RemoteEventAdd(String eventClassName);"]
    return java_file(lib, c[1], body, source, doc="The creatable COM class %s." % c[1])


def java_event(lib, source):
    name, _, events, sink = lib.event
    body = []
    for _, method, args in events:
        params = ", ".join("%s a%d" % (EVENT_ARGS[a][0], i + 1) for i, a in enumerate(args))
        body += ["/** Called when the source raises %s; override to handle it. */" % method,
                 "public void %s(%s) {}" % (method, params), ""]
    if sink:
        body += ["public native boolean __JComEventListenerInit();", ""]
    body += ["@Override", "public native boolean __JComLoad(dovedo.JComObject other, boolean allowDispatch);"]
    return java_file(lib, name, body, source, "dovedo.JComEventListener",
                     "Listener of the event interface %s." % name)


def java_enum(lib, name, values, source):
    pkg = lib.package.replace("/", ".")
    lines = [HEADER_JAVA % source, "package %s;" % pkg, "",
             "/** The COM enumeration %s: an object carries one of its integer values. */" % name,
             "public final class %s {" % name]
    for const, value in values:
        lines.append("    public static final int %s = %s;" % (const, value))
    lines += ["", "    public final int value;", "",
              "    public %s(int value) {" % name, "        this.value = value;", "    }", "",
              "    @Override", "    public boolean equals(Object o) {",
              "        return o instanceof %s && ((%s) o).value == value;" % (name, name), "    }", "",
              "    @Override", "    public int hashCode() {", "        return value;", "    }", "",
              "    @Override", "    public String toString() {",
              '        return "%s(" + value + ")";' % name, "    }", "}"]
    return "\n".join(lines) + "\n"


def java_record(lib, name, source):
    pkg = lib.package.replace("/", ".")
    _, _, fields = lib.records[name]
    types = {"I": "int", "Ljava/lang/String;": "String"}
    lines = [HEADER_JAVA % source, "package %s;" % pkg, "",
             "/** The COM record %s: one public field per record field. */" % name, "public class %s {" % name]
    for jname, _, _, sig in fields:
        lines.append("    public %s %s;" % (types[sig], jname))
    lines.append("}")
    return "\n".join(lines) + "\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--library", required=True)
    ap.add_argument("--package", required=True, help="Java package, slash form")
    ap.add_argument("--classes", required=True, help="the class file")
    ap.add_argument("--out", required=True)
    ap.add_argument("tables", nargs="*")
    a = ap.parse_args()
    lib = Library(a.library, a.package)
    try:
        parse_classes(lib, a.classes)
        for t in a.tables:
            parse_table(lib, t)
        exports = []
        for (stem, ifaces), path in zip(lib.tables, a.tables):
            ex, text = natives_cpp(lib, stem, ifaces, os.path.basename(path))
            exports += ex
            write(os.path.join(a.out, "natives_%s.cpp" % stem), text)
        ex, text = classes_cpp(lib, os.path.basename(a.classes))
        exports = ex + exports + [Export("JNI_OnLoad", 8)]
    except TableError as e:
        sys.exit("bridgegen: %s" % e)
    write(os.path.join(a.out, "classes.cpp"), text)
    names = [e.name for e in exports]
    dup = {n for n in names if names.count(n) > 1}
    if dup:
        sys.exit("bridgegen: exported twice: %s" % ", ".join(sorted(dup)))
    # "_Name@N=Symbol@N": exported under the decorated name, bound to the
    # compiler's stdcall symbol _Symbol@N (which a .def writes without its underscore).
    write(os.path.join(a.out, a.library + ".def"),
          "; Generated by bridgegen; do not edit.\nLIBRARY %s\nEXPORTS\n" % a.library
          + "".join("    _%s@%d=%s@%d\n" % (e.name, e.size, e.symbol, e.size) for e in exports))
    write(os.path.join(a.out, "exports.txt"), "".join("%s@%d\n" % (e.name, e.size) for e in exports))

    java_dir = os.path.join(a.out, "java", lib.package)
    sources = []

    def put_java(name, text):
        path = os.path.join(java_dir, name + ".java")
        write(path, text)
        sources.append(path)

    where = {i.name: os.path.basename(p) for (_, ifs), p in zip(lib.tables, a.tables) for i in ifs}
    for _, name, _, _ in lib.iids:
        put_java(name, java_interface(lib, name, where.get(name, os.path.basename(a.classes))))
    for c in lib.coclasses:
        put_java(c[1], java_coclass(lib, c, os.path.basename(a.classes)))
    if lib.event:
        put_java(lib.event[0], java_event(lib, os.path.basename(a.classes)))
    for name, values in lib.enums.items():
        put_java(name, java_enum(lib, name, values, os.path.basename(a.classes)))
    for name in lib.records:
        put_java(name, java_record(lib, name, os.path.basename(a.classes)))
    write(os.path.join(a.out, "java-sources.txt"), "".join(s + "\n" for s in sources))


if __name__ == "__main__":
    main()
