import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { access, chmod, mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

const SERVER_EXTENSIONS = [
  'basicConstraints=critical,CA:FALSE',
  'keyUsage=critical,digitalSignature',
  'extendedKeyUsage=serverAuth',
  'subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost',
  'subjectKeyIdentifier=hash',
  'authorityKeyIdentifier=keyid',
].join('\n');

/**
 * Makes, in `dir`, a throw-away certificate authority (ca.crt, ca.key) and a
 * server certificate for 127.0.0.1, ::1 and localhost signed by it
 * (server.crt, server.key), with the openssl command line. Files that are
 * already there and valid for at least another day are kept, so a CA that a
 * test build was pointed at stays the same across runs; a new CA always gets
 * a new server certificate. Resolves with the four paths.
 */
export async function makeTestCertificates(dir, { days = 30 } = {}) {
  if (typeof dir !== 'string' || dir === '') throw new TypeError('dir must be a path');
  await mkdir(dir, { recursive: true, mode: 0o700 });
  const files = {
    caCert: path.join(dir, 'ca.crt'),
    caKey: path.join(dir, 'ca.key'),
    serverCert: path.join(dir, 'server.crt'),
    serverKey: path.join(dir, 'server.key'),
  };
  const keepCa = (await usable(files.caCert)) && (await exists(files.caKey));
  if (!keepCa) await makeCa(files, days);
  if (!keepCa || !((await usable(files.serverCert)) && (await exists(files.serverKey)))) await makeServerCert(dir, files, days);
  return files;
}

async function makeCa({ caCert, caKey }, days) {
  await openssl([
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', caKey, '-out', caCert, '-days', String(days),
    '-subj', '/CN=Quillvane throw-away test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
    '-addext', 'subjectKeyIdentifier=hash',
  ]);
  await chmod(caKey, 0o600);
}

async function makeServerCert(dir, { caCert, caKey, serverCert, serverKey }, days) {
  const request = path.join(dir, 'server.csr');
  const extensions = path.join(dir, 'server.ext');
  try {
    await writeFile(extensions, `${SERVER_EXTENSIONS}\n`);
    await openssl([
      'req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', serverKey, '-out', request, '-subj', '/CN=localhost',
    ]);
    await chmod(serverKey, 0o600);
    await openssl([
      'x509', '-req', '-in', request, '-CA', caCert, '-CAkey', caKey,
      '-set_serial', `0x${randomSerial()}`, '-days', String(days),
      '-extfile', extensions, '-out', serverCert,
    ]);
  } finally {
    await rm(request, { force: true });
    await rm(extensions, { force: true });
  }
}

async function openssl(args) {
  try {
    await run('openssl', args);
  } catch (error) {
    throw new Error(`openssl ${args[0]} failed: ${error.stderr?.trim() || error.message}`);
  }
}

/** A positive 128-bit serial number in hexadecimal. */
function randomSerial() {
  const bytes = randomBytes(16);
  bytes[0] &= 0x7f;
  return bytes.toString('hex');
}

/** Whether a certificate file exists and stays valid for at least another day. */
async function usable(certPath) {
  if (!(await exists(certPath))) return false;
  try {
    await run('openssl', ['x509', '-checkend', '86400', '-noout', '-in', certPath]);
    return true;
  } catch {
    return false;
  }
}

async function exists(file) {
  try {
    await access(file);
    return true;
  } catch {
    return false;
  }
}
