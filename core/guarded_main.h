// The guard of every program's main routine against a failed allocation.
//
// A table sized from its input, a buffer grown by a long record: when the memory runs out,
// the standard library throws std::bad_alloc (or std::length_error for a size beyond what a
// container can hold). Uncaught, either ends the program through std::terminate with an
// abort and no report. guarded_main runs the program's body and hands such a failure to the
// program's own report, which ends the run the way the program's other run-time errors do.
//
// This header uses only the standard library, so that a program that links nothing of core
// (whatscan) guards its main the same way. The computation programs use core::run_program
// (core/program.h), which reports through the unit layer's run-time error.
#pragma once

#include <new>
#include <stdexcept>

namespace core {

// Runs body() and returns its exit code; when an allocation fails inside it, returns
// report(what), what being the exception's text ("std::bad_alloc").
template <class Body, class Report>
int guarded_main(Body&& body, Report&& report) {
  try {
    return body();
  } catch (const std::bad_alloc& e) {
    return report(e.what());
  } catch (const std::length_error& e) {
    return report(e.what());
  }
}

}  // namespace core
