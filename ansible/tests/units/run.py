"""The collection's tests of its modules and module utilities.

Run: run.py COLLECTIONS TOOL STAND_IN LIBRARY [unittest arguments]
COLLECTIONS holds the installed collection (ansible_collections/corvane/
cvclientcfg), TOOL the built tool, STAND_IN the stand-in for the library's C
functions (tests/support/library_stand_in.c), LIBRARY the built library.
The modules run as Ansible runs them on a managed host: each its own Python
process, its arguments in a file.
"""
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402  (found beside this file)

if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit("usage: run.py COLLECTIONS TOOL STAND_IN LIBRARY [unittest arguments]")
    harness.configure(*sys.argv[1:5])
    sys.path.insert(0, harness.COLLECTIONS)
    folder = os.path.dirname(os.path.abspath(__file__))
    suite = unittest.defaultTestLoader.discover(folder, pattern="test_*.py", top_level_dir=folder)
    names = sys.argv[5:]
    if names:
        suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=1).run(suite)
    for test, reason in result.skipped:
        print("skipped: %s: %s" % (test.id(), reason))
    # Every test that failed, one a line, after the details above.
    for test, _ in result.failures + result.errors:
        print("failed: %s" % test.id())
    sys.exit(0 if result.wasSuccessful() and result.testsRun > 0 else 1)
