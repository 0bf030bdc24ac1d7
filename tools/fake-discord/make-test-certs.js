#!/usr/bin/env node
// Makes (or keeps, while valid) the throw-away test CA and the loopback server
// certificate in DIR, and prints their paths as JSON.
import { makeTestCertificates } from './lib/test-certificates.js';

const dir = process.argv[2];
if (dir === undefined || process.argv.length > 3) {
  process.stderr.write('usage: node make-test-certs.js DIR\n');
  process.exitCode = 2;
} else {
  try {
    process.stdout.write(`${JSON.stringify(await makeTestCertificates(dir))}\n`);
  } catch (error) {
    process.stderr.write(`make-test-certs: ${error.message}\n`);
    process.exitCode = 1;
  }
}
