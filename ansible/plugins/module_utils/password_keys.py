"""Which record keys are the password, for the one decision the module takes
before the tool runs: what Ansible must hide in the invocation it logs.

Everything else, the module takes from the tool's verdict (its JSON
answer's explanation[].password). The rule is the tool's, and
tests/contract/password_keys.json holds its cases: a key is the password
when it is exactly CVUSER_PWD and the record has "="; it is the password
typed wrongly when, with every character that is Unicode White_Space or
invisible (General_Category Cf, Zl, Zp, Default_Ignorable_Code_Point;
Unicode 15) taken away at both ends and the letter case folded (simple case
folding), it begins with cvuser_pwd and is not that exact key.

The tables are written out, since Python's unicodedata follows the
interpreter's Unicode version, not the tool's.
"""
from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

PASSWORD_KEY = "CVUSER_PWD"
EXACT, MISTYPED, OTHER = "exact", "mistyped", "other"

_WHITE_SPACE = ((0x0009, 0x000D), (0x0020, 0x0020), (0x0085, 0x0085), (0x00A0, 0x00A0), (0x1680, 0x1680),
                (0x2000, 0x200A), (0x2028, 0x2029), (0x202F, 0x202F), (0x205F, 0x205F), (0x3000, 0x3000))
# General_Category Cf; Zl (2028) and Zp (2029) are among the blanks above.
_FORMAT = ((0x00AD, 0x00AD), (0x0600, 0x0605), (0x061C, 0x061C), (0x06DD, 0x06DD), (0x070F, 0x070F),
           (0x0890, 0x0891), (0x08E2, 0x08E2), (0x180E, 0x180E), (0x200B, 0x200F), (0x202A, 0x202E),
           (0x2060, 0x2064), (0x2066, 0x206F), (0xFEFF, 0xFEFF), (0xFFF9, 0xFFFB), (0x110BD, 0x110BD),
           (0x110CD, 0x110CD), (0x13430, 0x1343F), (0x1BCA0, 0x1BCA3), (0x1D173, 0x1D17A), (0xE0001, 0xE0001),
           (0xE0020, 0xE007F))
_DEFAULT_IGNORABLE = ((0x00AD, 0x00AD), (0x034F, 0x034F), (0x061C, 0x061C), (0x115F, 0x1160), (0x17B4, 0x17B5),
                      (0x180B, 0x180F), (0x200B, 0x200F), (0x202A, 0x202E), (0x2060, 0x206F), (0x3164, 0x3164),
                      (0xFE00, 0xFE0F), (0xFEFF, 0xFEFF), (0xFFA0, 0xFFA0), (0xFFF0, 0xFFF8), (0x1BCA0, 0x1BCA3),
                      (0x1D173, 0x1D17A), (0xE0000, 0xE0FFF))
_INVISIBLE = _WHITE_SPACE + _FORMAT + _DEFAULT_IGNORABLE


def _invisible(character):
    point = ord(character)
    return any(first <= point <= last for first, last in _INVISIBLE)


def _folded(character):
    """Simple case folding: one character for one; Python's casefold() is the
    full one (which turns a sharp s into "ss"), so only its one-character
    results are taken, else the lower case of one character."""
    for folded in (character.casefold(), character.lower()):
        if len(folded) == 1:
            return folded
    return character


def prefix_end(key):
    """Where, in key, what begins as the password's key ends (the index
    after its ten characters), or None when it does not begin so."""
    start = 0
    while start < len(key) and _invisible(key[start]):
        start += 1
    end = len(key)
    while end > start and _invisible(key[end - 1]):
        end -= 1
    head = key[start:start + len(PASSWORD_KEY)]
    if end - start < len(PASSWORD_KEY) or "".join(_folded(character) for character in head) != PASSWORD_KEY.lower():
        return None
    return start + len(PASSWORD_KEY)


def verdict(key, equals):
    """EXACT, MISTYPED or OTHER for a record's key; equals: whether the record has "="."""
    if key == PASSWORD_KEY and equals:
        return EXACT
    return OTHER if prefix_end(key) is None else MISTYPED
