# Resource table embedding: filled in by the resource embedder.
