// Placeholder until this step is built: it reads or writes nothing.
#include "DracoCompress.h"

void DracoCompress(Scene*, const DracoCompressOptions&) {}
