#!/usr/bin/env bash
# Installs what the test suite needs and the machine lacks (Debian packages).
# With the argument "build", only what building the library and the tool
# needs. To add a need, add one line to a table: how to tell it is there,
# then the package that brings it.
set -euo pipefail

scope="${1:-all}"
case "$scope" in
    all | build) ;;
    *) echo "install-deps: unknown scope '$scope' (all or build)" >&2; exit 2 ;;
esac

# Kinds of check:
#   command NAME      NAME is a program on PATH
#   file GLOB         a file matching GLOB exists (a Python module of a
#                     python3-* package: /usr/lib/python3/dist-packages/NAME;
#                     those packages serve Debian's /usr/bin/python3 only)
#   package NAME      the Debian package NAME is installed (for packages
#                     that bring no file of their own, such as metapackages)
build_needs=(
    "command cmake                          cmake"
    "command g++                            g++"
)
needs=(
    "${build_needs[@]}"
    "command clang++                        clang"
    "command clang-tidy                     clang-tidy"
    "command run-clang-tidy                 clang-tidy"
    "command clang-format                   clang-format"
    "command cppcheck                       cppcheck"
    "command valgrind                       valgrind"
    "command pkg-config                     pkg-config"
    "command localedef                      locales"
    "command python3                        python3"
    "command jq                             jq"
    "file    /usr/include/gtest/gtest.h     libgtest-dev"
    "file    /usr/include/gmock/gmock.h     libgmock-dev"
    "file    /usr/include/benchmark/benchmark.h libbenchmark-dev"
    "file    /usr/share/i18n/locales/en_US  locales"
    "file    /usr/lib/python3/dist-packages/jsonschema python3-jsonschema"
    "command dpkg-shlibdeps                 dpkg-dev"
    "command file                           file"
    "command lintian                        lintian"
    "command dh                             debhelper"
    "command dh_python3                     dh-python"
    "package pybuild-plugin-pyproject       pybuild-plugin-pyproject"
    "package python3-all                    python3-all"
    "file    /usr/lib/python3/dist-packages/installer python3-installer"
    "command mandoc                         mandoc"
    "command groff                          groff-base"
    "command rpmbuild                       rpm"
    "command rpmlint                        rpmlint"
    "command find-debuginfo                 debugedit"
    "command eu-strip                       elfutils"
    "command gnuplot                        gnuplot-nox"
    "command cpio                           cpio"
    "command abidw                          abigail-tools"
    "command man                            man-db"
    "file    /usr/lib/python3/dist-packages/setuptools python3-setuptools"
    "file    /usr/lib/python3/dist-packages/wheel python3-wheel"
    "file    /usr/lib/python3/dist-packages/pip python3-pip"
    "file    /usr/lib/python3.*/ensurepip   python3-venv"
    "file    /usr/lib/python3/dist-packages/mypy mypy"
    "command ansible-playbook               ansible-core"
    "command ansible-test                   ansible-core"
    "command ansible-lint                   ansible-lint"
    "file    /usr/lib/python3/dist-packages/apt python3-apt"
    "command dpkg-deb                       dpkg"
    "command ps                             procps"
    "command puppet                         puppet"
    "command puppet-lint                    puppet-lint"
    "command metadata-json-lint             metadata-json-lint"
    "command rspec                          ruby-rspec"
    "file    /usr/share/rubygems-integration/all/gems/rspec-puppet-* ruby-rspec-puppet"
    "file    /usr/share/rubygems-integration/all/gems/puppetlabs_spec_helper-* ruby-puppetlabs-spec-helper"
    "file    /usr/share/rubygems-integration/all/gems/puppet-strings-* puppet-strings"
    "command rake                           rake"
    "command debootstrap                    debootstrap"
    "file    /usr/share/keyrings/debian-archive-keyring.gpg debian-archive-keyring"
    "command ssh                            openssh-client"
    "command ssh-keygen                     openssh-client"
    "command ip                             iproute2"
    "command unshare                        util-linux"
    "command nsenter                        util-linux"
    "command flock                          util-linux"
    "command setpriv                        util-linux"
    "file    /usr/bin/time                  time"
)

# The sanitizer and fuzzer runtimes come in a package per clang version: the
# one of the clang installed (known only once the table above is satisfied).
compiler_needs() {
    local resource major
    resource="$(clang -print-resource-dir)"
    major="$(clang -dumpversion | cut -d. -f1)"
    echo "file $resource/lib/*/libclang_rt.fuzzer*.a libclang-rt-$major-dev"
    echo "file $resource/lib/*/libclang_rt.tsan*     libclang-rt-$major-dev"
}

satisfied() {
    local kind="$1" what="$2"
    case "$kind" in
        command) command -v "$what" >/dev/null 2>&1 ;;
        file) compgen -G "$what" >/dev/null ;;
        package) dpkg-query -W -f='${Status}' "$what" 2>/dev/null | grep -qx 'install ok installed' ;;
        *) echo "install-deps: unknown kind of check '$kind'" >&2; exit 1 ;;
    esac
}

# apt's machine-readable status lines (APT::Status-Fd) as a few lines for
# people: each phase, downloading and installing, at every fifth of the way.
show_progress() {
    local kind package percent phase step shown=""
    while IFS=: read -r kind package percent _; do
        case "$kind" in
            dlstatus) phase=downloading ;;
            pmstatus) phase=installing ;;
            *) continue ;;
        esac
        [[ "$percent" =~ ^[0-9]+ ]] || continue
        step=$((10#${BASH_REMATCH[0]} / 20 * 20))
        if [[ "$phase $step" != "$shown" ]]; then
            if [[ "$phase" == installing ]]; then
                echo "install-deps: $phase, $step % ($package)"
            else
                echo "install-deps: $phase, $step %"
            fi
            shown="$phase $step"
        fi
    done
}

# apt_failed WHAT LOG: the end of apt's log, where its errors are, and one
# line saying what failed; the whole log is kept.
apt_failed() {
    echo "---- $2 (its end; the whole log is kept there)" >&2
    tail -n 40 "$2" >&2
    echo "install-deps: $1 failed; apt's output is in $2" >&2
    exit 1
}

# Installs the packages of the lines given whose check fails: one line names
# them, a few lines show the progress, and apt's own output goes to a log
# that is shown only when apt fails.
install_missing() {
    local line kind what package log
    local -a missing=()
    for line in "$@"; do
        read -r kind what package <<<"$line"
        satisfied "$kind" "$what" || missing+=("$package")
    done
    ((${#missing[@]} > 0)) || return 0
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
    echo "install-deps: missing Debian packages to install (${#missing[@]}): ${missing[*]}"
    if [[ $(id -u) -ne 0 ]]; then
        echo "install-deps: missing packages (${missing[*]}); install them as root" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    log="$(mktemp "${TMPDIR:-/tmp}/cvclientcfg-install-deps.XXXXXX")"
    echo "install-deps: updating the package lists"
    # Another apt run (a second stage, a session's own) is waited for, not failed on.
    local wait_for_lock=(-o DPkg::Lock::Timeout=900)
    apt-get "${wait_for_lock[@]}" update -q >"$log" 2>&1 || apt_failed "apt-get update" "$log"
    # The status lines come through descriptor 3, apt's output goes to the log.
    { apt-get "${wait_for_lock[@]}" install -y -q --no-install-recommends -o APT::Status-Fd=3 "${missing[@]}" 3>&1 >>"$log" 2>&1; } \
        | show_progress || apt_failed "apt-get install" "$log"
    rm -f "$log"
    echo "install-deps: installed ${missing[*]}"
}

if [[ "$scope" == build ]]; then
    install_missing "${build_needs[@]}"
    exit 0
fi
install_missing "${needs[@]}"
mapfile -t later < <(compiler_needs)
install_missing "${later[@]}"
