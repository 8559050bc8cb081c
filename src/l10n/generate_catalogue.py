#!/usr/bin/env python3
"""Generates the C++ of the text catalogue from l10n/<code>.json.

Output (into --out): l10n/l.h (the abstract catalogue L), l10n/l_<code>.h and
l10n/l_<code>.cpp (one class per language), l10n/l_factory.cpp (code -> class)
and l10n/uitexts.h/.cpp (the QML singleton). English is the reference: every
other language must have exactly its keys and arguments; the full check with
the plural rules of each language runs in the tests (cataloguecheck.cpp).
"""
import argparse
import json
import os
import re
import sys

LANGUAGES = ["ar", "cs", "da", "de", "el", "en", "es", "fi", "fr", "hi", "hu", "it",
             "ja", "ko", "nb", "nl", "pl", "pt", "ro", "ru", "sv", "tr", "uk", "zh"]
FORM_KEYS = ["=0", "=1", "=2", "zero", "one", "two", "few", "many", "other"]
FORM_ENUM = {"=0": "Exact0", "=1": "Exact1", "=2": "Exact2", "zero": "Zero", "one": "One",
             "two": "Two", "few": "Few", "many": "Many", "other": "Other"}
ARG_TYPES = {"text": "const QString &", "int": "int", "double": "double"}
CPP_KEYWORDS = {"delete", "new", "default", "switch", "continue", "this", "class", "public",
                "private", "protected", "operator", "template", "typename", "namespace",
                "register", "signals", "slots", "emit", "and", "or", "not", "xor",
                "auto", "case", "char", "const", "do", "double", "else", "enum", "explicit",
                "for", "friend", "goto", "if", "inline", "int", "long", "return", "short",
                "signed", "sizeof", "static", "struct", "try", "catch", "throw", "union",
                "unsigned", "using", "virtual", "void", "volatile", "while", "bool", "true",
                "false", "export", "module", "import", "extern", "mutable", "typedef"}
# Members of L, LBase, UiTexts and QObject that a message key must not hide.
RESERVED_KEYS = {"localeName", "selectPluralForm", "pluralCategory", "groupedInteger",
                 "decimalNumber", "current", "forLocale", "keys", "languageCode", "catalogue",
                 "registerQmlSingleton", "switchLanguage", "languageChanged", "objectName",
                 "setObjectName", "parent", "setParent", "children", "deleteLater", "destroyed",
                 "event", "eventFilter", "metaObject", "property", "setProperty", "thread",
                 "moveToThread", "blockSignals", "signalsBlocked", "sender", "receivers", "tr",
                 "connect", "disconnect", "inherits", "isWidgetType", "isWindowType",
                 "installEventFilter", "removeEventFilter", "startTimer", "killTimer",
                 "dumpObjectInfo", "dumpObjectTree", "findChild", "findChildren", "timerEvent"}
PLACEHOLDER = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*)\}")


class CatalogueError(Exception):
    pass


def cpp_name(key):
    return key + "_" if key in CPP_KEYWORDS else key


def parse_args(spec, where):
    args = []
    for item in spec:
        parts = item.split(":")
        if len(parts) not in (2, 3) or parts[1] not in ARG_TYPES:
            raise CatalogueError(f"{where}: bad argument '{item}'")
        grouped = len(parts) == 3
        if grouped and (parts[2] != "grouped" or parts[1] != "int"):
            raise CatalogueError(f"{where}: bad argument '{item}'")
        args.append((parts[0], parts[1], grouped))
    return args


def parse_message(key, value, where):
    """-> dict(args=[(name,type,grouped)], plural=name|None, text=str|None, forms={})"""
    if isinstance(value, str):
        return {"args": [], "plural": None, "text": value, "forms": None}
    if not isinstance(value, dict):
        raise CatalogueError(f"{where}: '{key}' is neither a text nor an object")
    args = parse_args(value.get("args", []), f"{where}: '{key}'")
    plural = value.get("plural")
    if plural is None:
        if not isinstance(value.get("text"), str):
            raise CatalogueError(f"{where}: '{key}' has no text")
        return {"args": args, "plural": None, "text": value["text"], "forms": None}
    forms = value.get("forms")
    if not isinstance(forms, dict) or not forms:
        raise CatalogueError(f"{where}: plural '{key}' has no forms")
    for form, text in forms.items():
        if form not in FORM_KEYS or not isinstance(text, str):
            raise CatalogueError(f"{where}: plural '{key}' has a bad form '{form}'")
    if "other" not in forms:
        raise CatalogueError(f"{where}: plural '{key}' has no 'other' form")
    if not any(a[0] == plural and a[1] == "int" for a in args):
        raise CatalogueError(f"{where}: plural '{key}' counts '{plural}', which is no int argument")
    return {"args": args, "plural": plural, "text": None, "forms": forms}


def load(directory):
    catalogue = {}
    for code in LANGUAGES:
        path = os.path.join(directory, code + ".json")
        try:
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, ValueError) as e:
            raise CatalogueError(f"{path}: {e}")
        if data.get("language") != code or not isinstance(data.get("messages"), dict):
            raise CatalogueError(f"{path}: needs \"language\": \"{code}\" and \"messages\"")
        catalogue[code] = {k: parse_message(k, v, path) for k, v in data["messages"].items()}
    ref = catalogue["en"]
    clashes = [k for k in ref if k in RESERVED_KEYS]
    if clashes:
        raise CatalogueError(f"en.json: keys {clashes} clash with members of the catalogue classes")
    for code, messages in catalogue.items():
        missing = [k for k in ref if k not in messages]
        extra = [k for k in messages if k not in ref]
        if missing or extra:
            raise CatalogueError(f"{code}.json: missing {missing}, not in en.json {extra}")
        for key, m in messages.items():
            if m["args"] != ref[key]["args"] or m["plural"] != ref[key]["plural"]:
                raise CatalogueError(f"{code}.json: '{key}' has other arguments than in en.json")
    return catalogue


def cxx_string(text):
    out = []
    for ch in text:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif o < 0x20:
            out.append("\\x%02x" % o)
        elif o < 0x80:
            out.append(ch)
        elif o <= 0xFFFF:
            out.append("\\u%04x" % o)
        else:
            out.append("\\U%08x" % o)
    return '"' + "".join(out) + '"'


def expression(text, args, where):
    """A C++ expression building the text with its placeholders filled."""
    names = {a[0]: a for a in args}
    pieces = []
    pos = 0
    for m in PLACEHOLDER.finditer(text):
        if m.group(1) not in names:
            raise CatalogueError(f"{where}: unknown placeholder {{{m.group(1)}}}")
        if m.start() > pos:
            pieces.append("QStringLiteral(%s)" % cxx_string(text[pos:m.start()]))
        pieces.append("a_" + m.group(1))
        pos = m.end()
    if pos < len(text):
        pieces.append("QStringLiteral(%s)" % cxx_string(text[pos:]))
    if not pieces:
        return "QString()"
    if len(pieces) == 1:
        return "QString(%s)" % pieces[0]
    return "QString(" + pieces[0] + ")" + "".join(" + " + p for p in pieces[1:])


def signature(m, with_names=True):
    parts = []
    for name, typ, _ in m["args"]:
        parts.append(ARG_TYPES[typ] + (" " + name if with_names else ""))
    return ", ".join(parts)


def arg_conversions(m, text_uses):
    lines = []
    for name, typ, grouped in m["args"]:
        if name not in text_uses:
            continue
        if typ == "text":
            lines.append(f"    const QString &a_{name} = {name};")
        elif typ == "int":
            fn = "groupedInteger" if grouped else "QString::number"
            lines.append(f"    const QString a_{name} = {fn}({name});")
        else:
            lines.append(f"    const QString a_{name} = decimalNumber({name});")
    return lines


def class_name(code):
    return "L" + code[0].upper() + code[1:]


def write(path, content):
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            old = f.read()
    if old != content:  # leave unchanged files alone so nothing rebuilds needlessly
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)


HEADER = "// Generated by src/l10n/generate_catalogue.py from l10n/*.json. Do not edit.\n"


def gen_base(ref):
    out = [HEADER, "#pragma once\n", "#include \"l10n/catalogue.h\"\n", "#include <memory>\n",
           "/// The text catalogue: one member per message; a message with values is a\n"
           "/// function of its arguments. One subclass per language (LDe, LEn, ...).\n",
           "class L : public LBase\n{\npublic:\n",
           "    using LBase::LBase;\n",
           "    /// The catalogue of the effective language, for code without a view.\n"
           "    /// The same instance while the language stays; a new one after a change.\n",
           "    static std::shared_ptr<const L> current();\n",
           "    /// A new catalogue for a language code (deprecated codes replaced);\n"
           "    /// an unknown code gives English.\n",
           "    static std::unique_ptr<L> forLocale(const QString &languageCode);\n",
           "    /// Message keys in catalogue order.\n",
           "    static const QStringList &keys();\n\n"]
    for key, m in ref.items():
        out.append(f"    virtual QString {cpp_name(key)}({signature(m)}) const = 0;\n")
    out.append("};\n")
    return "".join(out)


def gen_lang_header(code, ref):
    cls = class_name(code)
    out = [HEADER, "#pragma once\n", "#include \"l10n/l.h\"\n",
           f"class {cls} final : public L\n{{\npublic:\n",
           f"    {cls}();\n"]
    for key, m in ref.items():
        out.append(f"    QString {cpp_name(key)}({signature(m)}) const override;\n")
    out.append("};\n")
    return "".join(out)


def gen_lang_source(code, messages):
    cls = class_name(code)
    out = [HEADER, f"#include \"l10n/l_{code}.h\"\n\n",
           f"{cls}::{cls}() : L(QStringLiteral(\"{code}\")) {{}}\n"]
    for key, m in messages.items():
        where = f"{code}.json: '{key}'"
        out.append(f"\nQString {cls}::{cpp_name(key)}({signature(m)}) const\n{{\n")
        if m["plural"] is None:
            uses = set(PLACEHOLDER.findall(m["text"]))
            out.extend(line + "\n" for line in arg_conversions(m, uses))
            out.append(f"    return {expression(m['text'], m['args'], where)};\n}}\n")
            continue
        uses = set()
        for text in m["forms"].values():
            uses |= set(PLACEHOLDER.findall(text))
        out.extend(line + "\n" for line in arg_conversions(m, uses))
        mask = " | ".join(f"PluralForm::{FORM_ENUM[f]}" for f in FORM_KEYS if f in m["forms"])
        out.append(f"    switch (selectPluralForm({m['plural']}, {mask})) {{\n")
        for form in FORM_KEYS:
            if form in m["forms"] and form != "other":
                out.append(f"    case PluralForm::{FORM_ENUM[form]}:\n"
                           f"        return {expression(m['forms'][form], m['args'], where)};\n")
        out.append("    default:\n"
                   f"        return {expression(m['forms']['other'], m['args'], where)};\n"
                   "    }\n}\n")
    return "".join(out)


def gen_factory(ref):
    out = [HEADER, "#include \"l10n/l.h\"\n"]
    out += [f"#include \"l10n/l_{c}.h\"\n" for c in LANGUAGES]
    out.append("\nstd::unique_ptr<L> L::forLocale(const QString &languageCode)\n{\n"
               "    const QString code = canonicalLanguageCode(languageCode);\n")
    for c in LANGUAGES:
        if c == "en":
            continue
        out.append(f"    if (code == QLatin1String(\"{c}\"))\n"
                   f"        return std::make_unique<{class_name(c)}>();\n")
    out.append("    return std::make_unique<LEn>();\n}\n\n")
    out.append("const QStringList &L::keys()\n{\n    static const QStringList k{\n")
    out += [f"        QStringLiteral(\"{k}\"),\n" for k in ref]
    out.append("    };\n    return k;\n}\n")
    return "".join(out)


def gen_uitexts_header(ref):
    out = [HEADER, "#pragma once\n", "#include \"l10n/l.h\"\n", "#include <QObject>\n",
           "#include <memory>\n\n",
           "class LocaleController;\n\n",
           "/// The catalogue for QML (singleton \"L\" of Telvar.L10n): every plain message\n"
           "/// is a property, every message with values an invokable; all of them change\n"
           "/// together, with one languageChanged, when the language changes.\n",
           "class UiTexts : public QObject\n{\n    Q_OBJECT\n",
           "    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageChanged)\n"]
    for key, m in ref.items():
        if not m["args"]:
            n = cpp_name(key)
            out.append(f"    Q_PROPERTY(QString {n} READ {n} NOTIFY languageChanged)\n")
    out.append("public:\n"
               "    explicit UiTexts(LocaleController &controller, QObject *parent = nullptr);\n"
               "    QString languageCode() const;\n"
               "    const L &catalogue() const { return *m_l; }\n"
               "    /// Registers the singleton \"L\" in the QML module Telvar.L10n 1.0.\n"
               "    static void registerQmlSingleton();\n\n")
    for key, m in ref.items():
        n = cpp_name(key)
        if m["args"]:
            out.append(f"    Q_INVOKABLE QString {n}({signature(m)}) const {{ return m_l->{n}("
                       + ", ".join(a[0] for a in m["args"]) + "); }\n")
        else:
            out.append(f"    QString {n}() const {{ return m_l->{n}(); }}\n")
    out.append("\nsignals:\n    void languageChanged();\n\nprivate:\n"
               "    void switchLanguage();\n"
               "    LocaleController &m_controller;\n"
               "    std::shared_ptr<const L> m_l;\n};\n")
    return "".join(out)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--data", required=True)
    p.add_argument("--out", required=True)
    a = p.parse_args()
    try:
        catalogue = load(a.data)
        ref = catalogue["en"]
        outdir = os.path.join(a.out, "l10n")
        os.makedirs(outdir, exist_ok=True)
        write(os.path.join(outdir, "l.h"), gen_base(ref))
        for code in LANGUAGES:
            write(os.path.join(outdir, f"l_{code}.h"), gen_lang_header(code, ref))
            write(os.path.join(outdir, f"l_{code}.cpp"), gen_lang_source(code, catalogue[code]))
        write(os.path.join(outdir, "l_factory.cpp"), gen_factory(ref))
        write(os.path.join(outdir, "uitexts.h"), gen_uitexts_header(ref))
    except CatalogueError as e:
        print(f"text catalogue: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
