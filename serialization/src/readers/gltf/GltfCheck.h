#pragma once

// The one pass over a bound document that settles its references before any
// converter reads it. Binding takes indices as the file gives them; after
// this pass every reference that the converters follow either names an
// element of its list or is -1 (absent), so they can index without checks:
// - node mesh, camera, skin and light, primitive material, skin inverse bind
//   matrices, texture sources (also those of the image-format extensions)
//   and sampler, every texture reference of a material, animation sampler
//   input and output: an index outside its list becomes -1, as the
//   converters treat such an index as absent;
// - an animation channel whose node or sampler is outside its list is dropped;
// - "children" lists become a forest: a child outside the node list, a child
//   that already has a parent, and a child that would close a cycle are
//   dropped, in node order and list order;
// - a Draco extension whose buffer view is outside the list or lies in a
//   buffer other than 0 keeps no buffer view (-1): the primitive is read from
//   its accessors when they hold data, and is left empty otherwise;
// - scene root lists lose their indices outside the node list, and "scene"
//   outside the scene list becomes -1.
// Three kinds of reference keep what the file says, for the converters to
// report: skin joints (a joint that is not a node keeps its slot, naming no
// node), primitive "indices" (a primitive whose indices name no accessor is
// left out) and attribute maps (the vertex arrays read from them are shared
// by the accessor indices they name, and accessor extraction refuses an
// index outside the list). Byte ranges (a view inside the binary chunk, an
// accessor inside its view) are checked where the bytes are read: accessors
// are also read from records built in code (sparse indices and values).
#include "readers/gltf/GltfModel.h"

void CheckDocument(gltf::Gltf& gltf);

// False, with a message on standard error, when the document requires an
// extension that the reader does not read: such a file is refused before
// anything is written.
bool CheckRequiredExtensions(const gltf::Gltf& gltf);
