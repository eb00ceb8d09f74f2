# @summary A cvclientcfg_declaration whose catalog is refused when its declaration holds the password.
#
# Declares the resource `cvclientcfg_declaration` of the same title with
# these parameters, after checking, where the catalog is compiled, that no
# record of the declaration is the password in any spelling
# (`cvclientcfg::password_record`): such a catalog fails to compile, with
# the record's position and never its key or value. The resource type does
# the same on the node only, with the tool's verdict, after the catalog has
# carried the password; declare this instead of the resource type.
#
# @example
#   cvclientcfg::declaration { 'backup client':
#     declaration => {
#       'FILESYSTEM'    => 'STANDARD',
#       'CVUSER_DOMAIN' => 'CORP',
#       'CVUSER_NAME'   => 'operator',
#     },
#     password    => Deferred('file', ['/etc/cvclientcfg/password']),
#   }
#
# @param declaration
#   A Hash of keys to values, or a declaration string whose first character
#   is the record separator.
# @param password
#   The service account's password: `Sensitive[String]`, or a `Deferred`
#   that resolves on the node.
# @param password_file
#   A file on the node that holds the password.
# @param applied_file
#   Where the applied record is kept on the node.
# @param executable
#   The tool: a name looked up on PATH, or a path.
# @param allowed_statuses
#   Nonzero statuses, numbers or names, that do not fail the resource.
# @param strict
#   Fail, configuring nothing, when the tool warns about the records.
# @param force
#   Configure even after a failed pre-check.
# @param reapply
#   Configure on every run.
define cvclientcfg::declaration (
  Variant[Hash, String] $declaration,
  Optional[Variant[String, Sensitive, Deferred]] $password = undef,
  Optional[String] $password_file = undef,
  String $applied_file = '/var/lib/cvclientcfg/applied.json',
  String $executable = 'cvclientcfg',
  Array[Variant[Integer, String]] $allowed_statuses = [],
  Boolean $strict = false,
  Boolean $force = false,
  Boolean $reapply = false,
) {
  $position = cvclientcfg::password_record($declaration)
  if $position {
    $advice = 'give it with password or password_file, never in the declaration (CVUSER_PWD)'
    fail("cvclientcfg::declaration[${title}]: record ${position} of the declaration holds a password: ${advice}")
  }
  cvclientcfg_declaration { $title:
    declaration      => $declaration,
    password         => $password,
    password_file    => $password_file,
    applied_file     => $applied_file,
    executable       => $executable,
    allowed_statuses => $allowed_statuses,
    strict           => $strict,
    force            => $force,
    reapply          => $reapply,
  }
}
