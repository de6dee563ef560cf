// Measuring algorithms live here.
