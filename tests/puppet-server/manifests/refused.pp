# A node whose declaration holds the password: the server must refuse to
# compile its catalog, naming the record by its position, never its value.
# MERGE: the module's defined type that refuses it at compile time replaces
# the native type here (same declaration, same title).
node /^refused-/ {
  cvclientcfg_declaration { 'backup client':
    declaration => {
      'FILESYSTEM' => 'STANDARD',
      'CVUSER_PWD' => 'REFUSED_PASSWORD',
    },
  }
}
