#!/usr/bin/python3
"""What Fedora's %pyproject_install does, for an rpm without Fedora's Python
macros (Debian's): installs the wheels of WHEEL_DIR into BUILDROOT under
PREFIX by the posix_prefix scheme (PREFIX/lib/python3.X/site-packages, as
Fedora's python3_sitelib), byte-compiles the modules at the optimisation
levels 0 and 1 (Fedora's brp-python-bytecompile), names rpm as the
installer and leaves out RECORD, whose hashes and paths belong to the
build root, not to the installed system.
  pyproject-install.py WHEEL_DIR BUILDROOT PREFIX"""
import glob
import os
import sys
import sysconfig

from installer import install
from installer.destinations import SchemeDictionaryDestination
from installer.sources import WheelFile


def main(wheel_dir, buildroot, prefix):
    wheels = sorted(glob.glob(os.path.join(wheel_dir, "*.whl")))
    if not wheels:
        sys.exit("pyproject-install: no wheel in %s" % wheel_dir)
    scheme = sysconfig.get_paths("posix_prefix", vars={"base": prefix, "platbase": prefix,
                                                       "installed_base": prefix, "installed_platbase": prefix})
    paths = {"purelib": scheme["purelib"], "platlib": scheme["platlib"], "headers": scheme["include"],
             "scripts": scheme["scripts"], "data": scheme["data"]}
    destination = SchemeDictionaryDestination(paths,
                                              interpreter=sys.executable, script_kind="posix",
                                              bytecode_optimization_levels=(0, 1), destdir=buildroot)
    for wheel in wheels:
        with WheelFile.open(wheel) as source:
            install(source, destination, {"INSTALLER": b"rpm\n"})
    for record in glob.glob(os.path.join(buildroot + scheme["purelib"], "*.dist-info", "RECORD")):
        os.remove(record)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: pyproject-install.py WHEEL_DIR BUILDROOT PREFIX")
    main(*sys.argv[1:])
