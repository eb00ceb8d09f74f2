# cvclientcfg_no_undefined_links(<variable>)
# Sets <variable> to whether a shared library linked with --no-undefined and
# every compile and link flag in effect (CMAKE_CXX_FLAGS, the shared linker
# flags, the project's sanitizer option) links. The probe has the constructs
# that sanitizers and coverage instrumentation call their runtime for.
function(cvclientcfg_no_undefined_links variable)
    set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/cvclientcfg-no-undefined-probe)
    file(WRITE ${probe_dir}/probe.cpp [[
struct Probe {
    virtual ~Probe();
    virtual int value(int i) const;
};
Probe::~Probe() = default;
int Probe::value(int i) const { return i; }
int probe(const Probe& probe, const int* values, int i, int j) { return probe.value(values[i] + j); }
]])
    separate_arguments(shared_linker_flags NATIVE_COMMAND "${CMAKE_SHARED_LINKER_FLAGS}")
    set(sanitize_options)
    if(CVCLIENTCFG_SANITIZE)
        set(sanitize_options -fsanitize=${CVCLIENTCFG_SANITIZE})
    endif()
    try_compile(links ${probe_dir}/build
        SOURCES ${probe_dir}/probe.cpp
        COMPILE_DEFINITIONS -fPIC ${sanitize_options}
        LINK_OPTIONS -shared ${shared_linker_flags} ${sanitize_options} LINKER:--no-undefined
        OUTPUT_VARIABLE output)
    set(${variable} ${links} PARENT_SCOPE)
    if(NOT links)
        message(STATUS "libcvclientcfg: linked without --no-undefined (the sanitizer runtime comes with the executable)")
    endif()
endfunction()
