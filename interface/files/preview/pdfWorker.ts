// PDF.js's parser as a worker of our own origin, so the page's policy (scripts
// and workers only from the program itself, no eval) lets it run.
import 'pdfjs-dist/build/pdf.worker.min.mjs';
