// Name expansion: variable and path-list references, the substitute of undefined names,
// re-expansion of values and separator normalisation.
#include "core/expand.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/environ.h"
#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/profile.h"
#include "core/strings.h"

ZLM_IDENT("expand.cpp ZLM")

namespace core {

namespace {

// A request for 0 bytes asks for 1, because malloc(0) may return null, which the expansion would
// take for a lack of memory.
void* standard_allocate(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void standard_release(void* block) { std::free(block); }
const WorkHeap kStandardHeap{standard_allocate, standard_release};
const WorkHeap* g_heap = &kStandardHeap;

// A work block of the work heap, released at the end of its scope.
class WorkBlock {
 public:
  // The block may be null when the heap is short; the expansion tests the object as a bool before
  // it uses get().
  explicit WorkBlock(std::size_t bytes) : block_(static_cast<char*>(work_allocate(bytes))) {}
  ~WorkBlock() {
    if (block_) work_release(block_);
  }
  // Copying is forbidden because two owners of one block would release it twice.
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;
  char* get() const { return block_; }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  char* block_;
};

// The characters that end a bare variable name and a bare path-list name.
constexpr const char* kVariableStops = "$/\\ .,;{()}";
constexpr const char* kPathListStops = "?/\\ .,;{()}";

// std::strchr also matches the terminating zero of the stop list, so a zero byte is ruled out
// first; otherwise it would count as a stop character.
bool ends_bare_name(char c, bool variable) {
  return c != '\0' && std::strchr(variable ? kVariableStops : kPathListStops, c) != nullptr;
}


// " expchaine(<input>) : <what>", in its long form for an input of more than 80 characters.
std::string about_input(const char* input, int length, const char* what) {
  if (length > 80) return format(" expchaine(%80s...) : %s", input, what);
  return format(" expchaine(%s) : %s", input, what);
}

// No room left for the single character of "$$" or "??".
void report_literal_overflow(char c, const char* input, int length) {
  if (c == '$' && !profile().early_expansion)
    warning(format(" expchaine(%*s...) : buffer too small !", std::min(length, 80), input));
  else
    warning(about_input(input, length, "buffer too small !"));
}

void report_name_nomem(bool variable, const char* input, int length) {
  if (length > 80)
    trace(format(" expchaine(%80s...) : no more memory !", input));
  else if (variable)
    trace(format(" expchaine(%s) : no more memeory !", input));
  else
    trace(format(" expchaine(%s) : no more memory !", input));
}

// The text that takes the place of an undefined name.
std::string substitute(const char* name) {
  // With ZLMNULL set to "none_$", the undefined name DIR gives "none_DIR". A value without a "$"
  // is taken as it stands, and the name does not appear in it.
  if (std::optional<std::string> null = get_variable("ZLMNULL")) {
    std::string text = *null;
    std::size_t at = text.find('$');
    if (at != std::string::npos) text.replace(at, 1, name);
    return text;
  }
  return std::string("Undefined_") + name;
}

// Expands the fixed-length text of n bytes (n >= 0) in place; `depth` counts the nested
// re-expansions of values around this one. The buffer changes only on 0 and ZF_UNDEFINED.
FileStatus expand_fixed(char* buffer, int n, int depth) {
  const int length = trimmed_length(buffer, n);
  WorkBlock input_block(std::size_t(length) + 1);
  if (!input_block) return ZF_NOMEM;
  WorkBlock output_block(std::size_t(std::max(n, 1)));
  if (!output_block) return ZF_NOMEM;
  char* input = input_block.get();
  char* output = output_block.get();
  std::memcpy(input, buffer, std::size_t(length));
  input[length] = '\0';

  // The outermost call has depth 0, so depth 32 is still expanded and depth 33 ends here. The
  // status is passed up through the callers, none of which has changed its buffer yet.
  if (depth > kMaxExpansionDepth) {
    // A value that keeps referring to itself: no end to the re-expansion.
    trace(about_input(input, length, "syntax error !"));
    return ZF_SYNTAX;
  }

  // Each nesting level keeps back a byte of its own: a buffer of 10 has room for 9 characters, and
  // a value re-expanded at its start gets those 9 bytes and room for 8.
  const int room = n - 1;  // the last byte of the buffer is never filled
  int used = 0;
  bool undefined = false;
  int at = 0;
  while (at < length) {
    const char c = input[at];
    // The doubled character is tested before the reference, or "$$" would be read as a reference
    // with an empty name. "$?" is not a pair: the "?" becomes part of a bare variable name.
    if ((c == '$' || c == '?') && at + 1 < length && input[at + 1] == c) {
      if (used >= room) {
        report_literal_overflow(c, input, length);
        return ZF_TOOSMALL;
      }
      output[used++] = c;
      at += 2;
      continue;
    }
    if (c != '$' && c != '?') {
      if (used >= room) return ZF_TOOSMALL;
      output[used++] = c;
      ++at;
      continue;
    }

    // A reference: find its name.
    const bool variable = c == '$';
    ++at;
    int name_at = at;
    int name_length = 0;
    if (at < length && (input[at] == '(' || input[at] == '{')) {
      const char close = input[at] == '(' ? ')' : '}';
      name_at = at + 1;
      // When the opening bracket is the last character the search covers 0 bytes and finds
      // nothing, so "$(" alone is a syntax error as well.
      const void* end = std::memchr(input + name_at, close, std::size_t(length - name_at));
      if (!end) {
        trace(about_input(input, length, "syntax error !"));
        return ZF_SYNTAX;
      }
      name_length = int(static_cast<const char*>(end) - (input + name_at));
      // Steps over the closing bracket. In "$(DIR)x" the name starts at 2, the bracket is found at
      // 5, the length is 3 and the scan goes on at 6, the "x".
      at = name_at + name_length + 1;
    } else {
      while (at < length && !ends_bare_name(input[at], variable)) ++at;
      // The stop character stays for the main loop: "$DIR.txt" gives the name "DIR", and the point
      // is then copied as an ordinary character.
      name_length = at - name_at;
    }
    WorkBlock name_block(std::size_t(name_length) + 1);
    if (!name_block) {
      report_name_nomem(variable, input, length);
      return ZF_NOMEM;
    }
    char* name = name_block.get();
    std::memcpy(name, input + name_at, std::size_t(name_length));
    name[name_length] = '\0';

    // Its value, or the substitute.
    std::optional<std::string> found = variable ? get_variable(name) : get_path_list(name);
    std::string value;
    if (found) {
      value = std::move(*found);
      std::string source;
      if (variable)
        variable_source(source, name, value);
      else
        path_list_source(source, name, value);
      if (value.size() > 80)
        trace(format("  - %s = '%80s...' ", name, value.c_str()) + source);
      else
        trace(format("  - %s = '%s' ", name, value.c_str()) + source);
    } else {
      if (variable)
        warning(format("Undefined variable : '$%s'", name));
      else
        warning(format("Undefined path : '?%s'", name));
      undefined = true;
      value = substitute(name);
    }

    const int left = room - used;
    // The value must fit as it stands, before its own references are expanded, even if the
    // expanded text would be shorter.
    if (value.size() > std::size_t(std::max(left, 0))) {
      if (variable)
        trace(about_input(input, length, "buffer is too small !"));
      else
        warning(about_input(input, length, "buffer too small !"));
      return ZF_TOOSMALL;
    }
    std::memcpy(output + used, value.data(), value.size());
    if (value.find_first_of("$?") == std::string::npos) {
      used += int(value.size());
      continue;
    }
    // The value refers further: expand it again over the room left.
    std::memset(output + used + value.size(), ' ', std::size_t(left) - value.size());
    const FileStatus inner = expand_fixed(output + used, left, depth + 1);
    // A failure inside a value fails the whole expansion; only the undefined status is remembered
    // while the scan goes on.
    if (inner != ZF_OK && inner != ZF_UNDEFINED) return inner;
    if (inner == ZF_UNDEFINED) undefined = true;
    // The inner call leaves its result blank-padded, so its length is found by trimming. A
    // re-expanded value thus loses its trailing blanks, while a plain value keeps them.
    used += trimmed_length(output + used, left);
  }

  // used is at most n - 1 here, so at least one blank ends the text.
  std::memset(output + used, ' ', std::size_t(n - used));
  std::memcpy(buffer, output, std::size_t(n));
  return undefined ? ZF_UNDEFINED : ZF_OK;
}

}  // namespace

// Change the heap only while no work block is held: work_release goes to the heap set at that
// moment, not to the one that gave the block.
void set_work_heap(const WorkHeap* heap) { g_heap = heap ? heap : &kStandardHeap; }
void* work_allocate(std::size_t bytes) { return g_heap->allocate(bytes); }
void work_release(void* block) { g_heap->release(block); }

void expchaine(char* buffer, int size, FileStatus& status) {
  if (size <= 0) {
    status = size < 0 ? ZF_TOOSMALL : ZF_OK;  // an empty buffer holds an empty text
    return;
  }
  status = expand_fixed(buffer, size, 0);
}

void expchaine_f(const char* input, int input_length, char* output, int output_length,
                 FileStatus& status) {
  // The text is copied into a string of its own before the output is written, which is what lets
  // both arguments be the same buffer.
  const std::string text = trimmed_string(input, input_length);
  if (put_fixed(output, output_length, text) != ZF_OK) {
    status = ZF_TOOSMALL;
    return;
  }
  expchaine(output, output_length, status);
}

FileStatus expchaine_c(char* text, int capacity) {
  return run_in_place(text, capacity, [](char* buffer, int size) {
    FileStatus status = ZF_OK;
    expchaine(buffer, size, status);
    return status;
  });
}

// The write index never passes the read index, so the text can be rewritten in place. For "a//./b"
// the run "//" gives one backslash, the point and its slash are skipped, and "b" follows: "a\b".
int normalise_path_separators(char* text, int length) {
  int from = 0;
  int to = 0;
  while (from < length) {
    if (!is_separator(text[from])) {
      text[to++] = text[from++];
      continue;
    }
    text[to++] = '\\';
    while (from < length && is_separator(text[from])) ++from;
    // A point between two separators goes, with the separators after it; once per run.
    if (from + 1 < length && text[from] == '.' && is_separator(text[from + 1])) {
      ++from;
      while (from < length && is_separator(text[from])) ++from;
    }
  }
  return to;
}

void expand_path(char* buffer, int size, FileStatus& status) {
  expchaine(buffer, size, status);
  if (status != ZF_OK && status != ZF_UNDEFINED) return;
  // The normalised text may be shorter than the expanded one; the blanks written after it remove
  // the leftover tail.
  const int length = normalise_path_separators(buffer, trimmed_length(buffer, size));
  blank_fill(buffer + length, size - length);
}

void expand_path_f(const char* input, int input_length, char* output, int output_length,
                   FileStatus& status) {
  const std::string text = trimmed_string(input, input_length);
  if (put_fixed(output, output_length, text) != ZF_OK) {
    status = ZF_TOOSMALL;
    return;
  }
  expand_path(output, output_length, status);
}

FileStatus expand_path_c(char* text, int capacity) {
  if (capacity <= 0) return ZF_TOOLONG;
  const void* end = std::memchr(text, '\0', std::size_t(capacity));
  // A text without a zero byte counts as capacity characters long and is refused by the next test.
  // With a capacity of 8, up to 6 characters are accepted.
  const int length = end ? int(static_cast<const char*>(end) - text) : capacity;
  if (length >= capacity - 1) return ZF_TOOLONG;
  return run_in_place(text, capacity, [](char* buffer, int size) {
    FileStatus status = ZF_OK;
    expand_path(buffer, size, status);
    return status;
  });
}

}  // namespace core
