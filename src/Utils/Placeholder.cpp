// Placeholder until the first utilities land.
