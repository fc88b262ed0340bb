// Environment variables, through installable hooks.
#include "support/support.h"

#include <cstring>

#include "platform/platform.h"

namespace {
EnvironmentCopyHook copyHook = nullptr;
EnvironmentLookupHook lookupHook = nullptr;
EnvironmentReleaseHook releaseHook = nullptr;
}  // namespace

void setEnvironmentCopyHook(EnvironmentCopyHook hook) { copyHook = hook; }
void setEnvironmentLookupHook(EnvironmentLookupHook hook) { lookupHook = hook; }
void setEnvironmentReleaseHook(EnvironmentReleaseHook hook) { releaseHook = hook; }

const char* lookupEnvironment(const char* name) {
  if (!name || !*name) return nullptr;
  if (lookupHook) return lookupHook(name);
  return plat::getEnv(name);
}

void releaseEnvironmentValue(const char* value) {
  // Values of the process environment belong to it; only a value handed out
  // by an installed lookup hook is given back.
  if (releaseHook && lookupHook) releaseHook(value);
}

int32_t getEnvironmentValue(char* buffer, const char* name, int32_t size) {
  if (buffer && size > 0) buffer[0] = '\0';
  if (copyHook) return copyHook(buffer, name, size);
  const char* value = lookupEnvironment(name);
  if (!value) return SUPPORT_FAILED;
  if (buffer && size > 0) {
    size_t n = std::strlen(value);
    if (n > static_cast<size_t>(size) - 1) n = static_cast<size_t>(size) - 1;
    std::memcpy(buffer, value, n);
    buffer[n] = '\0';
    buffer[size - 1] = '\0';
  }
  releaseEnvironmentValue(value);
  return SUPPORT_OK;
}
