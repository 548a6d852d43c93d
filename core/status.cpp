/*
 * Maps each failure code to a string literal, so the pointer returned stays valid for the whole
 * run and must not be freed. A new code in the enum needs its own case here: the parameter is a
 * plain int, so the compiler cannot warn of a missing one.
 */
#include "core/status.h"

#include "core/ident.h"

ZLM_IDENT("status.cpp ZLM")

namespace core {

const char* status_name(FileStatus code) {
  switch (code) {
    case ZF_BADUNIT: return "ZF_BADUNIT";
    case ZF_NOTOPEN: return "ZF_NOTOPEN";
    case ZF_BADMODE: return "ZF_BADMODE";
    case ZF_OPEN: return "ZF_OPEN";
    case ZF_NOTFOUND: return "ZF_NOTFOUND";
    case ZF_CREATE: return "ZF_CREATE";
    case ZF_EOF: return "ZF_EOF";
    case ZF_BUSY: return "ZF_BUSY";
    case ZF_READ: return "ZF_READ";
    case ZF_WRITE: return "ZF_WRITE";
    case ZF_MAGIC: return "ZF_MAGIC";
    case ZF_SYNTAX: return "ZF_SYNTAX";
    case ZF_TOOSMALL: return "ZF_TOOSMALL";
    case ZF_TYPE: return "ZF_TYPE";
    case ZF_OVERFLOW: return "ZF_OVERFLOW";
    case ZF_NOMEM: return "ZF_NOMEM";
    case ZF_TOOLONG: return "ZF_TOOLONG";
    case ZF_UNDEFINED: return "ZF_UNDEFINED";
    case ZF_NOLIST: return "ZF_NOLIST";
    default: return nullptr;
  }
}

}  // namespace core
