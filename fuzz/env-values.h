// Environment variables that a fuzz input sets. The C library's setenv keeps
// a copy of every value it was ever given, which a fuzzing loop would give it
// anew for every input: these put texts of their own in the environment.
#ifndef VUZ_FUZZ_ENV_VALUES_H
#define VUZ_FUZZ_ENV_VALUES_H

#include "driver/env-manager.h"
#include "support/concat.h"

#include <cstdlib>
#include <string>

// Sets NAME to VALUE through the driver's environment manager, whose restore
// (driver_reset's first step) puts back the value from before and frees the
// text.
inline void fuzz_set_env(const char *name, const std::string &value)
{
  env.init(true, false);
  env.xput_unechoed(concat_strings(name, "=", value.c_str(), nullptr));
}

// Sets NAME to VALUE for a target without the driver: TEXT is the caller's
// own "NAME=VALUE" text in the environment, which the new one replaces there
// and is then freed.
inline void fuzz_replace_env(char *&text, const char *name, const std::string &value)
{
  char *previous = text;
  text = concat_strings(name, "=", value.c_str(), nullptr);
  putenv(text);
  free(previous);
}

#endif
