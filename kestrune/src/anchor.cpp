// Anchor so the library target exists before its sources do; remove once the folder has sources.
