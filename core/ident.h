// Identification texts. Every source carries one text introduced by the marker "@(#)": its
// name and the product word, "name.cpp ZLM". A text claims no version or date, which it
// could not keep true: every program also carries the build's own text, "@(#)ZLM build"
// with the commit it was built from and that commit's date ("modified" when the checkout
// held changes not committed), written at every build (cmake/build_stamp.cmake). The texts
// are kept in the program by the compiler and the linker even though nothing reads them, so
// that a lister can show them. scripts/stamps rewrites a text that carries more than the
// name and the product word; the test ident_stamps fails on one.
#pragma once

#define ZLM_IDENT_CAT2(a, b) a##b
#define ZLM_IDENT_CAT(a, b) ZLM_IDENT_CAT2(a, b)

// ZLM_IDENT("name.cpp ZLM") at namespace scope, once per source.
#define ZLM_IDENT(text) \
  [[gnu::used]] static const char ZLM_IDENT_CAT(zlm_ident_, __COUNTER__)[] = "@(#)" text;

// The main source of a program declares its text with ZLM_PROGRAM_IDENT instead of
// ZLM_IDENT: the text is kept in the program in the same way, and main() calls
//     zlm_fill_program_ident();
// first, which fills core::ProgramIdent (core/trail.h) with it, so that the error trail
// names the program by its main source's identification text.
//
//   ZLM_PROGRAM_IDENT("sweepprep.cpp ZLM")
//   int main() {
//     zlm_fill_program_ident();
//     ...
namespace core {
void set_program_ident(const char* text);
}  // namespace core

#define ZLM_PROGRAM_IDENT(text)                                           \
  [[gnu::used]] static const char zlm_program_ident_text[] = "@(#)" text; \
  static void zlm_fill_program_ident() { ::core::set_program_ident(zlm_program_ident_text); }
