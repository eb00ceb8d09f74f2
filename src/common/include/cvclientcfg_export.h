/* Symbol export for libcvclientcfg.
 *
 * The library is built with hidden default visibility; CVCLIENTCFG_EXPORT marks
 * the functions, classes and tables that make up its public interface. */
#ifndef CVCLIENTCFG_EXPORT_H
#define CVCLIENTCFG_EXPORT_H

#if defined(_WIN32)
#if defined(CVCLIENTCFG_BUILDING)
#define CVCLIENTCFG_EXPORT __declspec(dllexport)
#else
#define CVCLIENTCFG_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define CVCLIENTCFG_EXPORT __attribute__((visibility("default")))
#else
#define CVCLIENTCFG_EXPORT
#endif

#endif /* CVCLIENTCFG_EXPORT_H */
