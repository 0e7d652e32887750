// Our own FBX layer: the classes and operations FBX import uses.
#pragma once

#include "fbxsdk/fbxtypes.h"
#include "fbxsdk/fbxproperty.h"
#include "fbxsdk/fbxscene.h"
#include "fbxsdk/fbxmanager.h"
