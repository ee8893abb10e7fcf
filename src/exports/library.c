/* The shared library is medsettle_core linked whole; this unit only gives the
 * target a source of its own. */
typedef int medsettle_library_unit;
