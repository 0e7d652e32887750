// The memory budget of a file read through Assimp (DAE, 3DS, OBJ, DXF).
//
// Assimp's readers take memory as they parse, without a bound of their own,
// and a small damaged file can make them grow a list until memory runs out.
// While the layer reads such a file it arms a budget: the memory a file of
// its size may take. The program's allocation functions, where it replaces
// the standard ones, ask the budget before they make a block and tell it the
// size of each block they make and free; a block that would take the memory
// held past the budget is refused (operator new throws std::bad_alloc), and
// the layer refuses the file. The budget counts the blocks of every thread
// while it is armed; blocks that C code takes with malloc are not counted.
//
// Outside such a read the budget allows every block and counts nothing, and
// a program whose allocation functions do not call these has no budget.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fbxsdk {

// True while a read is under a budget: only then do blocks need counting.
bool FbxMemoryBudgetArmed() noexcept;
// False when a block of `bytes` would take the memory held past the budget
// (the read is then refused); always true when no budget is armed.
bool FbxMemoryBudgetAllows(std::size_t bytes) noexcept;
// A block of `bytes` was made, or freed.
void FbxMemoryBudgetCharge(std::size_t bytes) noexcept;
void FbxMemoryBudgetRefund(std::size_t bytes) noexcept;

// The budget of a read of a file of `fileBytes`: 8 times its size plus
// 128 MiB.
uint64_t FbxMemoryBoundOfFile(uint64_t fileBytes) noexcept;

}  // namespace fbxsdk
