# A node whose declaration holds the password, its key typed wrongly (a
# zero-width space before it, in small letters): the server must refuse to
# compile its catalog, naming the record by its position, never its value.
node /^refused-/ {
  cvclientcfg::declaration { 'backup client':
    declaration => {
      'FILESYSTEM'         => 'STANDARD',
      "\u{200B}cvuser_pwd" => 'REFUSED_PASSWORD',
    },
  }
}
