# @summary Installs the cvclientcfg tool and library on the node.
#
# Installs the package `cvclientcfg`, which brings the library
# (`libcvclientcfg1` on Debian, `cvclientcfg-libs` on Red Hat) with it, from
# the node's package repositories; or, with `package_files`, from package
# files, each installed in the order given (the library's before the tool's).
#
# @example From the repositories
#   include cvclientcfg::install
#
# @example From package files, one on the node and one from the server
#   class { 'cvclientcfg::install':
#     package_files => {
#       'libcvclientcfg1' => '/var/cache/packages/libcvclientcfg1_1.3.0-1_amd64.deb',
#       'cvclientcfg'     => 'puppet:///modules/site/cvclientcfg_1.3.0-1_amd64.deb',
#     },
#   }
#
# @param ensure
#   The packages' `ensure`: `installed`, `latest` or a version.
# @param packages
#   The packages to install from the repositories when no files are given.
# @param package_files
#   Package names and their files (`.deb` on Debian, `.rpm` on Red Hat):
#   absolute paths on the node, or `puppet:` URLs, which are copied first into
#   `staging_folder`. Empty, the packages come from the repositories.
# @param staging_folder
#   Where files given as `puppet:` URLs are copied on the node.
class cvclientcfg::install (
  Variant[Enum['installed', 'present', 'latest'], Pattern[/\A[0-9][^\s]*\z/]] $ensure = 'installed',
  Array[String[1], 1] $packages = ['cvclientcfg'],
  Hash[String[1], Pattern[/\A\//, /\Apuppet:\/\//]] $package_files = {},
  Pattern[/\A\//] $staging_folder = '/var/cache/cvclientcfg-packages',
) {
  unless $facts['os']['family'] in ['Debian', 'RedHat'] {
    fail("cvclientcfg::install: the ${facts['os']['family']} family is not supported (Debian or RedHat)")
  }

  if $package_files.empty {
    package { $packages:
      ensure => $ensure,
    }
  } else {
    if $package_files.any |$name, $source| { $source =~ /\Apuppet:/ } {
      file { $staging_folder:
        ensure => directory,
        owner  => 'root',
        mode   => '0700',
      }
    }
    $names = $package_files.keys
    $package_files.each |$name, $source| {
      if $source =~ /\Apuppet:/ {
        $file = "${staging_folder}/${regsubst($source, '\A.*/', '')}"
        file { $file:
          ensure => file,
          source => $source,
          mode   => '0600',
          before => Package[$name],
        }
      } else {
        $file = $source
      }
      # apt and yum or dnf, the families' default providers, install a file
      # with the dependencies it names.
      package { $name:
        ensure => $ensure,
        source => $file,
      }
    }
    $names[1, -1].each |$index, $name| {
      Package[$names[$index]] -> Package[$name]
    }
  }
}
