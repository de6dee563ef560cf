// Rectification algorithms live here.
