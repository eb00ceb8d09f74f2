# The fleet's nodes: each installs the packages from the server's files,
# then applies its declaration with the password in the form its Hiera
# file names (fleet::password_form): Deferred, a password file, or a
# Sensitive value from Hiera.
node default {
  class { 'cvclientcfg::install':
    package_files => lookup('fleet::package_files'),
  }

  $password = lookup('fleet::password_form') ? {
    'deferred'      => { 'password' => Deferred('file', ['/etc/cvclientcfg/password']) },
    'password_file' => { 'password_file' => '/etc/cvclientcfg/password' },
    'hiera'         => { 'password' => lookup('fleet::password') },
  }

  cvclientcfg::declaration { 'backup client':
    declaration => {
      'FILESYSTEM'  => 'STANDARD',
      'CVUSER_NAME' => "svc-${trusted['certname']}",
    },
    require     => Class['cvclientcfg::install'],
    *           => $password,
  }
}
