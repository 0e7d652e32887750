// Placeholder until this step is built: it reads or writes nothing.
#include "unwrapUV.h"

void unwrapUV(Scene*, const UnwrapOptions&) {}
