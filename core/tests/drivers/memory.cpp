// Scenario driver for guarded memory: memory <scenario> [profile]
//
// Misuse scenarios end through the fatal report; if the report ever returned, the driver
// prints "returned" and ends with 0. The other scenarios print what they saw on standard
// output, the messages going to standard error as usual.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/hooks.h"
#include "core/memory.h"
#include "core/profile.h"
#include "platform/process.h"

using namespace core;

namespace {

void say(const std::string& line) { platform::write_stdout(line + "\n"); }

GuardHeader* header_of(void* p) {
  return reinterpret_cast<GuardHeader*>(static_cast<char*>(p) - sizeof(GuardHeader));
}

// A system heap that has no memory for anything above 100,000 bytes.
void* small_allocate(std::size_t n) { return n > 100000 ? nullptr : std::malloc(n); }
void* small_resize(void* p, std::size_t n) { return n > 100000 ? nullptr : std::realloc(p, n); }
void small_release(void* p) { std::free(p); }
const SystemHeap kSmallHeap{small_allocate, small_resize, small_release};

// A system heap that never resizes in place, so that every resize takes the copying way.
void* plain_allocate(std::size_t n) { return std::malloc(n); }
void* no_resize(void*, std::size_t) { return nullptr; }
const SystemHeap kCopyingHeap{plain_allocate, no_resize, small_release};

int misuse(const std::string& what) {
  static int outside = 0;
  char local[32] = {};
  if (what == "double_free") {
    void* p = Zmalloc(10);
    Zfree(p);
    Zfree(p);
  } else if (what == "double_free_permanent") {
    void* p = Zmallocp(10);
    Zfree(p);
    Zfree(p);
  } else if (what == "free_foreign") {
    static void* foreign = std::malloc(64);  // kept reachable to the end
    Zfree(foreign);
  } else if (what == "free_inside") {
    void* p = Zmalloc(64);
    Zfree(static_cast<char*>(p) + 16);
  } else if (what == "free_null") {
    Zfree(nullptr);
  } else if (what == "free_corrupted") {
    void* p = Zmallocp(32);
    header_of(p)->state = 0x12345678u;
    Zfree(p);
  } else if (what == "free_moved") {
    void* a = Zmallocp(16);
    void* pin = Zmallocp(16);
    void* b = Zreallocp(a, 4096);
    if (!pin || !b || b == a) return 3;
    Zfree(a);
  } else if (what == "free_copied") {
    set_system_heap(&kCopyingHeap);
    void* a = Zmalloc(100);
    void* b = Zmalloc(16);
    void* c = Zrealloc(b, 32);  // no copying for temporary blocks: a refusal
    if (!a || c) return 3;
    void* p = Zmallocp(100);
    void* q = Zreallocp(p, 50);
    if (!q || q == p) return 3;
    Zfree(p);
  } else if (what == "realloc_permanent") {
    void* p = Zmallocp(16);
    Zrealloc(p, 32);
  } else if (what == "realloc_freed") {
    void* p = Zmalloc(16);
    Zfree(p);
    Zrealloc(p, 32);
  } else if (what == "realloc_foreign") {
    Zrealloc(local, 8);
  } else if (what == "reallocp_temporary") {
    Zmalloc(8);
    void* q = Zmalloc(8);
    Zreallocp(q, 16);
  } else if (what == "reallocp_freed") {
    Zmallocp(8);
    void* q = Zmallocp(8);
    Zfree(q);
    Zreallocp(q, 4);
  } else if (what == "reallocp_moved") {
    void* a = Zmallocp(16);
    void* pin = Zmallocp(16);
    void* b = Zreallocp(a, 4096);
    if (!pin || !b || b == a) return 3;
    Zreallocp(a, 8);
  } else if (what == "reallocp_foreign") {
    Zreallocp(&outside, 8);
  } else if (what == "reallocp_corrupted") {
    Zmallocp(8);
    Zmallocp(8);
    void* p = Zmallocp(8);
    header_of(p)->state = BLOCK_TEMPORARY ^ 1u;
    Zreallocp(p, 16);
  } else {
    return 2;
  }
  say("returned");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string what = argv[1];
  if (argc > 2) {
    std::string prog = argv[2];
    if (prog == "passlink") select_profile(Program::passlink);
    else if (prog == "contoursel") select_profile(Program::contoursel);
    else if (prog == "sweepfin2") select_profile(Program::sweepfin2);
    else return 2;
  }

  if (what == "defaults") {
    // A fresh process: the default budget, nothing counted yet, and the budget edge.
    char report[kMemoryReportSize];
    say(format("budget %d permanent %d rest %d", memory_budget(), memory_permanent(), memory_rest()));
    std::string r = memory_report(report);
    say(r.substr(0, r.find(", rest")));
    void* filler = Zmallocp(1048576 - 1025);
    void* big = Zmallocp(1025);
    void* small = Zmallocp(1024);
    say(format("filler %s, 1025 %s, 1024 %s", filler ? "granted" : "refused",
               big ? "granted" : "refused", small ? "granted" : "refused"));
    say(format("budget %d permanent %d", memory_budget(), memory_permanent()));
    platform::exit_process(0);
  }

  if (what == "shortage") {
    // The system has no memory above 100,000 bytes; the budget stays the default one.
    set_system_heap(&kSmallHeap);
    say(format("Zmalloc %s", Zmalloc(200000) ? "block" : "null"));
    say(format("Zmallocp %s", Zmallocp(200000) ? "block" : "null"));
    void* t = Zmalloc(1000);
    say(format("Zrealloc %s", Zrealloc(t, 200000) ? "block" : "null"));
    void* p = Zmallocp(1000);
    say(format("Zreallocp %s", Zreallocp(p, 200000) ? "block" : "null"));
    say(format("dyn_create %s", dyn_create(200000) ? "storage" : "null"));
    say(format("dyn_create over budget %s", dyn_create(2000000) ? "storage" : "null"));
    DynamicStorage* s = dyn_create(60000);
    if (!s) return 3;
    say(format("reserve %d", dyn_reserve(s, 60000)));
    say(format("reserve %d", dyn_reserve(s, 4)));
    say(format("used %d capacity %d", s->used, s->capacity));
    say(format("pointer %s", dyn_pointer(s, s->used) ? "address" : "null"));
    platform::exit_process(0);
  }

  return misuse(what);
}
