#!/usr/bin/env python3
"""A Python host calls the library through ctypes, standard library only, and
gives back every text it receives. Run: test_ctypes.py LIBRARY [unittest args].

The texts are received in c_char_p variables: .value copies the text out, and
the variable itself still holds the library's pointer for releaseBuffer.
"""
import ctypes
import errno
import os
import sys
import unittest

LIBRARY = None


def load(path):
    library = ctypes.CDLL(path)
    text_variable = ctypes.POINTER(ctypes.c_char_p)
    library.getDiscoveredUIDs.argtypes = [text_variable]
    library.getDiscoveredUIDs.restype = ctypes.c_ulong
    library.configureClient.argtypes = [ctypes.c_char_p, text_variable]
    library.configureClient.restype = ctypes.c_ulong
    library.releaseBuffer.argtypes = [text_variable]
    library.releaseBuffer.restype = ctypes.c_ulong
    return library


class Host(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.library = load(LIBRARY)

    def setUp(self):
        # The library reads the locale from the environment at every call.
        saved = {name: os.environ.get(name) for name in ("LC_ALL", "LC_CTYPE", "LANG")}

        def restore():
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
        self.addCleanup(restore)
        os.environ["LC_ALL"] = "C.UTF-8"

    def release(self, variable):
        self.assertEqual(self.library.releaseBuffer(ctypes.byref(variable)), 0)
        self.assertIsNone(variable.value)

    def configure(self, declaration):
        message = ctypes.c_char_p()
        status = self.library.configureClient(declaration, ctypes.byref(message))
        self.assertIsNotNone(message.value, "a message text is handed out")
        text = message.value
        self.release(message)
        return status, text

    def test_get_discovered_uids_hands_out_the_uid_list(self):
        uids = ctypes.c_char_p()
        self.assertEqual(self.library.getDiscoveredUIDs(ctypes.byref(uids)), 0)
        self.assertEqual(uids.value, b"FSSTANDARD")
        self.release(uids)

    def test_every_declaration_configures_with_status_0_and_an_empty_message(self):
        for declaration in [b"", b";", b";FILESYSTEM=STANDARD", b";FORCE_CONFIGURE=YES",
                            b"|FILESYSTEM=STANDARD|CVUSER_DOMAIN=CORP|CVUSER_NAME=op|CVUSER_PWD=pw",
                            "\u00e9FILESYSTEM=STANDARD".encode("utf-8")]:
            with self.subTest(declaration=declaration):
                self.assertEqual(self.configure(declaration), (0, b""))

    def test_a_declaration_that_is_no_text_in_the_locale_gives_eilseq(self):
        self.assertEqual(self.configure(b"\xff;FILESYSTEM=STANDARD"), (errno.EILSEQ, b""))

    def test_release_accepts_a_variable_that_holds_null_twice(self):
        variable = ctypes.c_char_p()
        self.release(variable)
        self.release(variable)

    def test_release_accepts_a_null_address(self):
        self.assertEqual(self.library.releaseBuffer(None), 0)

    def test_a_null_declaration_gives_einval_and_hands_out_nothing(self):
        message = ctypes.c_char_p()
        self.assertEqual(self.library.configureClient(None, ctypes.byref(message)), errno.EINVAL)
        self.assertIsNone(message.value)


if __name__ == "__main__":
    LIBRARY = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
