#pragma once
// What this build can say about a routine of the direct converter that its routine set lacks:
// either it is not built yet ("… is not part of this build") or it cannot be here at all, for
// want of a Linux program that does its work ("missing module: <program> (<why>)").
#include <string>
#include <string_view>
#include <vector>

namespace pav {

struct TRoutineAbsence {
  std::string_view routine;
  std::string_view program;  // the outside program the routine would run
  std::string_view why;
};

// The routines that cannot be built on this system.
const std::vector<TRoutineAbsence>& routines_not_here();

// The log text for a routine the set lacks.
std::string routine_unavailable_reason(std::string_view routine);

}  // namespace pav
