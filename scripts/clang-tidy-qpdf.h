// For clang-tidy runs only, forced in with `-include` together with -DJSON_HH: clang 14 stops on
// qpdf's JSON.hh (a class holding a std::vector of itself, which clang 14 cannot instantiate with
// GCC 12's C++20 library), so the runs skip that header and see this declaration in its place.
// Nothing in the program uses qpdf's JSON type.
class JSON;
