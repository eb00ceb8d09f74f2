# @summary The keys of a declaration string's records, in the order the cvclientcfg tool counts them.
#
# The first character is the record separator; every non-empty record that
# follows is counted, and its key is what comes before its first `=` (all
# of it when it has none).
#
# @example
#   cvclientcfg::declaration_keys('|FILESYSTEM=STANDARD||JUNK')  # ['FILESYSTEM', 'JUNK']
#
# @param declaration
#   A declaration string of at least one character.
# @return [Array[String]]
#   The records' keys.
function cvclientcfg::declaration_keys(String[1] $declaration) >> Array[String] {
  $separator = $declaration[0]
  # The separator alone in a character class, where only these four
  # characters mean more than themselves.
  $between = $separator ? {
    /\A[\\\]\[\^-]\z/ => Regexp("[\\${separator}]"),
    default           => Regexp("[${separator}]"),
  }
  split($declaration[1, -1], $between).filter |$record| { !$record.empty }.map |$record| {
    $record ? {
      /\A=/   => '',
      default => split($record, /=/)[0],
    }
  }
}
