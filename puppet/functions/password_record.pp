# @summary The position of the first record of a declaration that holds the password, in any spelling.
#
# The compile-time half of the rule that the cvclientcfg tool applies on the
# node (tests/contract/password_keys.json): a record's key is the password
# when, with Unicode white space and invisible characters taken away at its
# start and its letter case folded, it begins with `CVUSER_PWD`. Both the
# password record itself and one typed wrongly count, so that no spelling of
# the password reaches a catalog. Records are counted as the tool counts
# them: a Hash's keys in order, or the non-empty records of a declaration
# string after its first character, the separator.
#
# @example
#   cvclientcfg::password_record(';FILESYSTEM=STANDARD;cvuser_pwd=x')  # 2
#
# @param declaration
#   The declaration, as `cvclientcfg_declaration` takes it.
# @return [Optional[Integer[1]]]
#   The position from 1 of the first such record, or `undef` when none holds
#   the password.
function cvclientcfg::password_record(Variant[Hash, String] $declaration) >> Optional[Integer[1]] {
  $keys = $declaration ? {
    Hash    => $declaration.keys.map |$key| { String($key) },
    ''      => [],
    default => cvclientcfg::declaration_keys($declaration),
  }
  $found = $keys.index |$key| {
    $key =~ /\A[\p{White_Space}\p{Cf}\p{Zl}\p{Zp}\p{Default_Ignorable_Code_Point}]*(?i:cvuser_pwd)/
  }
  $found ? {
    undef   => undef,
    default => $found + 1,
  }
}
