#!/usr/bin/env python3
"""Every exported C function has its section-3 manual page, every page is one
of an exported function (or the overview), each page has the sections a
function page needs and names the version node that the exported-symbol list
gives its functions, its references to the library's pages lead to pages
that exist, mandoc -Tlint and groff -ww find nothing to say about it, and
its examples compile against the headers without a warning.
Run: check_manual_pages.py NM LIBRARY LIST PAGES MANDOC GROFF CC CXX INCLUDES,
where PAGES is the folder of the pages as the build makes them and INCLUDES
the library's include folders, separated by colons."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_exported_symbols import NM_LINE, committed_list  # noqa: E402

NM = LIBRARY = LIST = PAGES = MANDOC = GROFF = CC = CXX = INCLUDES = None

OVERVIEW = "libcvclientcfg"
FUNCTION_SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "RETURN VALUE", "ERRORS", "VERSIONS", "SEE ALSO")
IDENTIFIER = re.compile(r"^[A-Za-z_]\w*$")
NODE = re.compile(r"\bCVCLIENTCFG_\d+(?:\.\d+)*")
# ".BR name (3)" and "\fBname\fR(3)": a reference to a page of section 3.
REFERENCE = re.compile(r"^\.BR (\S+) \(3\)|\\fB(\S+?)\\f[RP]\(3\)", re.MULTILINE)


def defined_functions(nm_output):
    """The names that nm shows as defined functions (text symbols), without
    their version."""
    names = set()
    for line in nm_output.splitlines():
        match = NM_LINE.match(line)
        if match and match.group(1) in "TWi":
            names.add(match.group(2).partition("@")[0])
    return names


def listed_functions(listed, functions):
    """{name: version node} of the exported functions a page may document:
    the C functions (listed under a bare name that nm shows as a function,
    unlike a variable) and the C++ functions outside a class, by the name
    before their parameters."""
    result = {}
    for entry in listed:
        name, _, node = entry.rpartition("@")
        if IDENTIFIER.match(name):
            if name in functions:
                result[name] = node
        elif "(" in name and "::" not in name.partition("(")[0]:
            result[name.partition("(")[0]] = node
    return result


def c_functions(listed, functions):
    """The exported C functions: listed under a bare name that nm shows as a
    function (a variable's bare name is no function)."""
    names = (entry.rpartition("@")[0] for entry in listed)
    return {name for name in names if IDENTIFIER.match(name) and name in functions}


def sections(text):
    """{section name: its text} of a page."""
    found = {}
    current = None
    for line in text.splitlines():
        if line.startswith(".SH "):
            current = line[4:].strip().strip('"')
            found[current] = []
        elif current is not None:
            found[current].append(line)
    return {name: "\n".join(lines) for name, lines in found.items()}


def page_names(text):
    """The names on the NAME line: "first, second \\- what they do"."""
    name_section = sections(text).get("NAME", "")
    return [name.strip() for name in name_section.partition(" \\-")[0].split(",") if name.strip()]


def read_pages(folder):
    """{page name: text} of the pages of a folder; a link is read as the page
    it leads to."""
    pages = {}
    for file_name in sorted(os.listdir(folder)):
        if file_name.endswith(".3"):
            with open(os.path.join(folder, file_name), encoding="utf-8") as page:
                pages[file_name[:-2]] = page.read()
    return pages


def missing_pages(c_names, pages):
    return ["no page for %s" % name for name in sorted(c_names) if name not in pages]


def page_problems(pages, documented):
    """What is wrong with the pages, given {name: node} of the functions
    that may have one."""
    problems = []
    for page, text in sorted(pages.items()):
        names = page_names(text)
        if page not in names:
            problems.append("%s.3: its NAME line does not name %s" % (page, page))
        if page == OVERVIEW:
            continue
        for name in names:
            if name not in documented:
                problems.append("%s.3: %s is no exported function" % (page, name))
        found = sections(text)
        problems += ["%s.3: no %s section" % (page, section) for section in FUNCTION_SECTIONS if section not in found]
        synopsis = found.get("SYNOPSIS", "")
        for needed in ["#include <cvclientcfg.h>", "\\-lcvclientcfg"] + [name + "(" for name in names]:
            if needed not in synopsis:
                problems.append("%s.3: the SYNOPSIS does not hold %s" % (page, needed))
        nodes = set(NODE.findall(found.get("VERSIONS", "")))
        expected = {documented[name] for name in names if name in documented}
        if expected and nodes != expected:
            problems.append("%s.3: VERSIONS names %s, the exported-symbol list %s"
                            % (page, sorted(nodes) or "no node", sorted(expected)))
    return problems


def overview_problems(pages, documented):
    """The overview's list of version nodes names each function under its
    node, and its SEE ALSO names every function page."""
    found = sections(pages.get(OVERVIEW, ""))
    listed = {}
    for entry in found.get("VERSIONS", "").split(".TP\n")[1:]:
        nodes = NODE.findall(entry)
        if nodes:
            listed[nodes[0]] = set(re.findall(r"^\.BR (\w+) \(\)", entry, re.MULTILINE))
    problems = ["%s.3: VERSIONS does not list %s under %s" % (OVERVIEW, name, node)
                for name, node in sorted(documented.items()) if name not in listed.get(node, ())]
    see_also = set(re.findall(r"^\.BR (\S+) \(3\)", found.get("SEE ALSO", ""), re.MULTILINE))
    # A page found under a second name (a link) is named by its first.
    problems += ["%s.3: SEE ALSO does not name %s(3)" % (OVERVIEW, page)
                 for page, text in sorted(pages.items())
                 if page != OVERVIEW and page_names(text)[:1] == [page] and page not in see_also]
    return problems


# "CVCLIENTCFG_STATUS_OK = 0, /* success */": a status of the status header,
# with the one-line meaning beside it.
HEADER_STATUS = re.compile(r"^\s*(CVCLIENTCFG_STATUS_\w+) = (\d+),?[ \t]*(?:/\*[ \t]*(.*?)[ \t]*\*/)?[ \t]*$",
                           re.MULTILINE)
# '.BR CVCLIENTCFG_STATUS_OK " (0)"': the overview's entry of a status.
PAGE_STATUS = re.compile(r'^\.BR (CVCLIENTCFG_STATUS_\w+) " \((\d+)\)"$', re.MULTILINE)
STATUS_HEADER = "cvclientcfg_status.h"


def status_problems(header, overview):
    """The status header gives each status a one-line meaning, and the
    overview describes exactly the header's statuses, with their values."""
    declared = {name: (int(value), meaning) for name, value, meaning in HEADER_STATUS.findall(header)}
    described = {name: int(value) for name, value in PAGE_STATUS.findall(overview)}
    if not declared:
        return ["%s declares no status" % STATUS_HEADER]
    problems = ["%s: %s has no one-line meaning beside it" % (STATUS_HEADER, name)
                for name, (_, meaning) in sorted(declared.items()) if not meaning]
    problems += ["%s.3 does not describe %s (%d)" % (OVERVIEW, name, value)
                 for name, (value, _) in sorted(declared.items()) if described.get(name) != value]
    problems += ["%s.3 describes %s (%d), which %s does not declare with that value" % (OVERVIEW, name, value,
                                                                                       STATUS_HEADER)
                 for name, value in sorted(described.items()) if declared.get(name, (None,))[0] != value]
    return problems


def broken_references(pages, documented):
    """References to one of the library's pages that lead nowhere."""
    ours = set(documented) | {OVERVIEW}
    problems = []
    for page, text in sorted(pages.items()):
        for match in REFERENCE.finditer(text):
            target = match.group(1) or match.group(2)
            if target in ours and target not in pages:
                problems.append("%s.3 refers to %s(3), which has no page" % (page, target))
    return problems


def lint_messages(folder, mandoc, groff):
    """What mandoc -Tlint (every level, style included) and groff -ww say
    about each page file; links are checked through their page."""
    messages = []
    for file_name in sorted(os.listdir(folder)):
        path = os.path.join(folder, file_name)
        if not file_name.endswith(".3") or os.path.islink(path):
            continue
        for command in ([mandoc, "-Tlint", path], [groff, "-man", "-ww", "-z", path]):
            run = subprocess.run(command, capture_output=True, text=True)
            said = (run.stdout + run.stderr).strip()
            if run.returncode != 0 or said:
                messages.append("%s: %s" % (os.path.basename(command[0]), said or "status %d" % run.returncode))
    return messages


# The escapes that the examples use, and what they stand for in the code.
CODE_ESCAPES = {"\\e": "\\", "\\(aq": "'", "\\(dq": '"', "\\(ga": "`", "\\(ti": "~", "\\(ha": "^",
                "\\-": "-", "\\&": ""}
ESCAPE = re.compile(r"\\(\(..|.)")


def unescape(text):
    """The code that a page's example shows; None when it holds an escape
    that the examples do not use (and this function does not know)."""
    unknown = []

    def replace(match):
        escape = match.group(0)
        if escape not in CODE_ESCAPES:
            unknown.append(escape)
        return CODE_ESCAPES.get(escape, "")
    code = ESCAPE.sub(replace, text)
    return None if unknown else code


def examples(text):
    """The code blocks (.EX to .EE) of a page's EXAMPLES, each as
    ("program", code) when it has its own main, ("fragment", code) when it
    is statements (it holds a semicolon), left out otherwise (a command)."""
    found = []
    for block in re.findall(r"^\.EX\n(.*?)^\.EE$", sections(text).get("EXAMPLES", ""), re.DOTALL | re.MULTILINE):
        code = unescape(block)
        if code is None:
            found.append(("unreadable", block))
        elif re.search(r"\bint main\(", code):
            found.append(("program", code))
        elif ";" in code:
            found.append(("fragment", code))
    return found


def example_problems(pages, cc, cxx, include_dirs):
    """What the compilers say about the pages' examples: C, or C++ for a page
    whose SYNOPSIS says so; a fragment is compiled as the body of main."""
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        for page, text in sorted(pages.items()):
            cplusplus = "C++ only" in sections(text).get("SYNOPSIS", "")
            for number, (kind, code) in enumerate(examples(text), 1):
                if kind == "unreadable":
                    problems.append("%s.3, example %d: an escape the check does not know" % (page, number))
                    continue
                if kind == "fragment":
                    code = ("#include <stdio.h>\n#include <cvclientcfg.h>\n\nint main(void)\n{\n%s\n    return 0;\n}\n"
                            % "\n".join("    " + line for line in code.splitlines()))
                source = os.path.join(folder, "%s-%d.%s" % (page, number, "cpp" if cplusplus else "c"))
                with open(source, "w", encoding="utf-8") as program:
                    program.write(code)
                command = ([cxx, "-std=c++17"] if cplusplus else [cc, "-std=c99"]) + \
                    ["-Wall", "-Wextra", "-Wpedantic", "-Werror", "-fsyntax-only"] + \
                    ["-I" + folder for folder in include_dirs] + [source]
                run = subprocess.run(command, capture_output=True, text=True)
                if run.returncode != 0 or run.stderr.strip():
                    problems.append("%s.3, example %d: %s" % (page, number, run.stderr.strip()))
    return problems


class ManualPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        nm = subprocess.run([NM, "-D", "--defined-only", "-C", LIBRARY], check=True, capture_output=True,
                            text=True).stdout
        with open(LIST, encoding="utf-8") as listing:
            cls.listed = committed_list(listing.read())
        cls.functions = defined_functions(nm)
        cls.documented = listed_functions(cls.listed, cls.functions)
        cls.pages = read_pages(PAGES)

    def test_every_exported_c_function_has_its_page(self):
        c_names = c_functions(self.listed, self.functions)
        self.assertIn("configureClient", c_names)
        self.assertEqual(missing_pages(c_names, self.pages), [])

    def test_each_page_documents_exported_functions_with_their_version_node(self):
        self.assertIn(OVERVIEW, self.pages)
        self.assertEqual(page_problems(self.pages, self.documented), [])

    def test_references_to_the_library_pages_lead_to_pages(self):
        self.assertEqual(broken_references(self.pages, self.documented), [])

    def test_the_overview_lists_every_function_and_page(self):
        self.assertEqual(overview_problems(self.pages, self.documented), [])

    def test_the_overview_describes_the_statuses_the_status_header_declares(self):
        headers = [os.path.join(folder, STATUS_HEADER) for folder in INCLUDES.split(":")
                   if os.path.exists(os.path.join(folder, STATUS_HEADER))]
        self.assertTrue(headers, "no %s in %s" % (STATUS_HEADER, INCLUDES))
        with open(headers[0], encoding="utf-8") as header:
            self.assertEqual(status_problems(header.read(), self.pages[OVERVIEW]), [])

    def test_mandoc_and_groff_find_nothing_to_say(self):
        self.assertEqual(lint_messages(PAGES, MANDOC, GROFF), [])

    def test_the_examples_compile_without_a_warning(self):
        self.assertIn("program", [kind for kind, _ in examples(self.pages[OVERVIEW])])
        self.assertEqual(example_problems(self.pages, CC, CXX, INCLUDES.split(":")), [])


class Checks(unittest.TestCase):
    """The checks themselves notice each fault, on a small fixture."""
    NM_OUTPUT = ("0000000000000000 A CVCLIENTCFG_1\n"
                 "00000000000070a0 T configureClient@@CVCLIENTCFG_1\n"
                 "00000000000070b0 T later@@CVCLIENTCFG_1.3\n"
                 "0000000000009000 D FileSystemUIDs@@CVCLIENTCFG_1\n"
                 "0000000000006710 T FileSystem::discover()@@CVCLIENTCFG_1\n"
                 "0000000000006800 T _xp_convert(char*)@@CVCLIENTCFG_1\n")
    LISTED = ["configureClient@CVCLIENTCFG_1", "later@CVCLIENTCFG_1.3", "FileSystemUIDs@CVCLIENTCFG_1",
              "FileSystem::discover()@CVCLIENTCFG_1", "_xp_convert(char*)@CVCLIENTCFG_1"]

    @staticmethod
    def page(names, node="CVCLIENTCFG_1", synopsis=None, extra=""):
        synopsis = synopsis if synopsis is not None else "\n".join(
            [".B #include <cvclientcfg.h>"] + [".BI \"int %s(int \" x );" % name for name in names]
            + ["Link with \\-lcvclientcfg."])
        return (".TH X 3\n.SH NAME\n%s \\- does things\n.SH SYNOPSIS\n%s\n.SH DESCRIPTION\nIt does.\n"
                ".SH RETURN VALUE\n0.\n.SH ERRORS\nNone.\n.SH VERSIONS\nSince\n.BR %s .\n"
                ".SH SEE ALSO\n.BR libcvclientcfg (3)%s\n" % (", ".join(names), synopsis, node, extra))

    def setUp(self):
        self.functions = defined_functions(self.NM_OUTPUT)
        self.documented = listed_functions(self.LISTED, self.functions)
        self.good = {OVERVIEW: (".TH LIBCVCLIENTCFG 3\n.SH NAME\nlibcvclientcfg \\- the library\n.SH VERSIONS\n"
                                ".TP\n.B CVCLIENTCFG_1\n(1.0):\n.BR configureClient (),\n.BR _xp_convert ().\n"
                                ".TP\n.B CVCLIENTCFG_1.3\n(1.3):\n.BR later ().\n.PP\nMacros.\n"
                                ".SH SEE ALSO\n.BR _xp_convert (3),\n.BR configureClient (3),\n.BR later (3)\n"),
                     "configureClient": self.page(["configureClient"]),
                     "later": self.page(["later"], "CVCLIENTCFG_1.3"),
                     "_xp_convert": self.page(["_xp_convert"])}

    def test_c_functions_are_the_bare_names_that_nm_shows_as_functions(self):
        self.assertEqual(c_functions(self.LISTED, self.functions), {"configureClient", "later"})
        self.assertEqual(self.documented, {"configureClient": "CVCLIENTCFG_1", "later": "CVCLIENTCFG_1.3",
                                           "_xp_convert": "CVCLIENTCFG_1"})

    def test_a_good_set_of_pages_passes(self):
        self.assertEqual(missing_pages(c_functions(self.LISTED, self.functions), self.good), [])
        self.assertEqual(page_problems(self.good, self.documented), [])
        self.assertEqual(broken_references(self.good, self.documented), [])
        self.assertEqual(overview_problems(self.good, self.documented), [])

    def test_an_overview_missing_a_function_or_a_page_is_reported(self):
        pages = dict(self.good)
        pages[OVERVIEW] = pages[OVERVIEW].replace(".BR later ().\n", "").replace(".BR later (3)\n", "")
        self.assertEqual(overview_problems(pages, self.documented),
                         ["libcvclientcfg.3: VERSIONS does not list later under CVCLIENTCFG_1.3",
                          "libcvclientcfg.3: SEE ALSO does not name later(3)"])

    def test_a_function_added_to_the_list_without_a_page_is_reported(self):
        pages = dict(self.good)
        del pages["later"]
        self.assertEqual(missing_pages(c_functions(self.LISTED, self.functions), pages), ["no page for later"])

    def test_each_fault_of_a_page_is_reported(self):
        cases = [
            ("gone", self.page(["gone"]), ["gone.3: gone is no exported function"]),
            ("later", self.page(["later"], "CVCLIENTCFG_1"),
             ["later.3: VERSIONS names ['CVCLIENTCFG_1'], the exported-symbol list ['CVCLIENTCFG_1.3']"]),
            ("later", self.page(["later"], "CVCLIENTCFG_1.3").replace(".SH ERRORS\nNone.\n", ""),
             ["later.3: no ERRORS section"]),
            ("later", self.page(["later"], "CVCLIENTCFG_1.3", synopsis=".B #include <cvclientcfg.h>"),
             ["later.3: the SYNOPSIS does not hold \\-lcvclientcfg", "later.3: the SYNOPSIS does not hold later("]),
            ("later", self.page(["configureClient"]), ["later.3: its NAME line does not name later"]),
        ]
        for name, text, expected in cases:
            with self.subTest(expected=expected):
                pages = dict(self.good)
                pages[name] = text
                self.assertEqual(page_problems(pages, self.documented), expected)

    def test_a_status_without_its_meaning_or_described_otherwise_is_reported(self):
        header = ("enum cvclientcfg_status {\n    CVCLIENTCFG_STATUS_OK = 0,   /* success */\n"
                  "    CVCLIENTCFG_STATUS_LATE = 7 /* it came late */\n};\n")
        overview = '.TP\n.BR CVCLIENTCFG_STATUS_OK " (0)"\nSuccess.\n.TP\n.BR CVCLIENTCFG_STATUS_LATE " (7)"\nLate.\n'
        self.assertEqual(status_problems(header, overview), [])
        self.assertEqual(status_problems(header.replace(" /* it came late */", ""), overview),
                         ["cvclientcfg_status.h: CVCLIENTCFG_STATUS_LATE has no one-line meaning beside it"])
        self.assertEqual(status_problems(header, overview.replace("(7)", "(8)")),
                         ["libcvclientcfg.3 does not describe CVCLIENTCFG_STATUS_LATE (7)",
                          "libcvclientcfg.3 describes CVCLIENTCFG_STATUS_LATE (8), which cvclientcfg_status.h does "
                          "not declare with that value"])
        self.assertEqual(status_problems(header, overview + '.TP\n.BR CVCLIENTCFG_STATUS_GONE " (9)"\nGone.\n'),
                         ["libcvclientcfg.3 describes CVCLIENTCFG_STATUS_GONE (9), which cvclientcfg_status.h does "
                          "not declare with that value"])
        self.assertEqual(status_problems("", overview), ["cvclientcfg_status.h declares no status"])

    def test_a_reference_to_a_page_that_does_not_exist_is_reported(self):
        pages = dict(self.good)
        pages["later"] = self.page(["later"], "CVCLIENTCFG_1.3", extra=",\n.BR configureClient (3),\n"
                                   ".BR getMissing (3),\n.BR printf (3)\n\\fBlater\\fR(3)")
        del pages["configureClient"]
        self.assertEqual(broken_references(pages, dict(self.documented, getMissing="CVCLIENTCFG_1")),
                         ["later.3 refers to configureClient(3), which has no page",
                          "later.3 refers to getMissing(3), which has no page",
                          "libcvclientcfg.3 refers to configureClient(3), which has no page"])

    def test_examples_are_read_as_programs_fragments_or_commands(self):
        text = (".SH EXAMPLES\n.EX\nint main(void) { puts(\"a\\en\"); return 0; }\n.EE\n"
                ".EX\nchar *t = NULL;\nreleaseBuffer(&t);\n.EE\n.EX\ncc host.c \\-o host\n.EE\n"
                ".EX\nx = \\*(Xy;\n.EE\n.SH SEE ALSO\n.EX\nnot = an_example;\n.EE\n")
        self.assertEqual(examples(text), [("program", 'int main(void) { puts("a\\n"); return 0; }\n'),
                                          ("fragment", "char *t = NULL;\nreleaseBuffer(&t);\n"),
                                          ("unreadable", "x = \\*(Xy;\n")])

    def test_an_example_that_does_not_compile_cleanly_is_reported(self):
        def page(code, synopsis=""):
            return ".SH SYNOPSIS\n%s\n.SH EXAMPLES\n.EX\n%s\n.EE\n" % (synopsis, code)
        good = {"a": page("char *t = NULL;\nreleaseBuffer(&t);"),
                "b": page("#include <string>\n#include <cvclientcfg.h>\nint main()\n{\n    std::wstring w;\n"
                          "    char t[] = \"x\";\n    return _xp_mbstowcs(w, t);\n}", "C++ only.")}
        includes = INCLUDES.split(":")
        self.assertEqual(example_problems(good, CC, CXX, includes), [])
        cases = [page("char *t = NULL;\nreleaseBuffer(t);"),          # a wrong argument: an error
                 page("char *t = NULL;\nint unused = 0;\nreleaseBuffer(&t);"),  # a warning
                 page(good["b"].split("EXAMPLES\n.EX\n")[1].split("\n.EE")[0])]  # C++ compiled as C
        for text in cases:
            with self.subTest(text=text):
                problems = example_problems({"a": text}, CC, CXX, includes)
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith("a.3, example 1: "), problems)

    def test_lint_reports_a_faulty_page_and_passes_a_clean_one(self):
        import tempfile
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "clean.3"), "w", encoding="utf-8") as page:
                page.write(".TH CLEAN 3 2024-01-01 \"libcvclientcfg 1\" \"Library Functions Manual\"\n"
                           ".SH NAME\nclean \\- a clean page\n")
            os.symlink("clean.3", os.path.join(folder, "alias.3"))
            self.assertEqual(lint_messages(folder, MANDOC, GROFF), [])
            with open(os.path.join(folder, "faulty.3"), "w", encoding="utf-8") as page:
                page.write(".TH FAULTY 3 2024-01-01 \"libcvclientcfg 1\" \"Library Functions Manual\"\n"
                           ".SH NAME\nfaulty \\- a page with an unknown escape \\[nosuchglyph]\n")
            messages = lint_messages(folder, MANDOC, GROFF)
            self.assertEqual([message.partition(":")[0] for message in messages], ["mandoc", "groff"])


if __name__ == "__main__":
    if len(sys.argv) >= 10:
        NM, LIBRARY, LIST, PAGES, MANDOC, GROFF, CC, CXX, INCLUDES = sys.argv[1:10]
        unittest.main(argv=[sys.argv[0]] + sys.argv[10:])
    else:
        sys.exit("usage: check_manual_pages.py NM LIBRARY LIST PAGES MANDOC GROFF CC CXX INCLUDES [unittest options]")
