// Identification texts. Every source carries one text introduced by the marker "@(#)": its
// name, version, date and product word. The texts are kept in the program by the compiler
// and the linker even though nothing reads them, so that a lister can show them.
#pragma once

#define ZLM_IDENT_CAT2(a, b) a##b
#define ZLM_IDENT_CAT(a, b) ZLM_IDENT_CAT2(a, b)

// ZLM_IDENT("name.cpp 1.1 21/12/26 ZLM") at namespace scope, once per source.
#define ZLM_IDENT(text) \
  [[gnu::used]] static const char ZLM_IDENT_CAT(zlm_ident_, __COUNTER__)[] = "@(#)" text;
