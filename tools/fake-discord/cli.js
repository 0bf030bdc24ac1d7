#!/usr/bin/env node
// Runs the fake Discord RPC service, optionally the fake token-exchange
// service, and the JSON-over-HTTP control endpoint, until SIGINT or SIGTERM.
// Prints one JSON line on stdout once everything listens (the bound ports,
// useful with port 0).
import { parseArgs } from 'node:util';
import { startControlServer, startFakeDiscord, startTokenService } from './index.js';

const USAGE = `usage: node cli.js [--port 6463] [--control-port 6470] [--host 127.0.0.1]
                   [--token-port PORT [--cert-dir DIR]] [--client-id ID] [--rpc-origin ORIGIN]...
                   [--chaos-seed N]`;

function parseOptions(argv) {
  const { values } = parseArgs({
    args: argv,
    options: {
      port: { type: 'string', default: '6463' },
      'control-port': { type: 'string', default: '6470' },
      host: { type: 'string', default: '127.0.0.1' },
      'token-port': { type: 'string' },
      'cert-dir': { type: 'string' },
      'client-id': { type: 'string' },
      'rpc-origin': { type: 'string', multiple: true },
      'chaos-seed': { type: 'string' },
      help: { type: 'boolean', default: false },
    },
    strict: true,
  });
  if (values['cert-dir'] !== undefined && values['token-port'] === undefined) throw new Error('--cert-dir needs --token-port');
  return {
    help: values.help,
    host: values.host,
    port: portNumber(values.port, '--port'),
    controlPort: portNumber(values['control-port'], '--control-port'),
    tokenPort: values['token-port'] === undefined ? null : portNumber(values['token-port'], '--token-port'),
    certDir: values['cert-dir'] ?? null,
    clientId: values['client-id'] ?? null,
    rpcOrigins: values['rpc-origin'] ?? null,
    chaosSeed: values['chaos-seed'] === undefined ? null : chaosSeed(values['chaos-seed']),
  };
}

function chaosSeed(text) {
  if (!/^\d+$/.test(text) || Number(text) > 2 ** 32 - 1) throw new Error(`--chaos-seed must be a whole number below 2^32, got ${JSON.stringify(text)}`);
  return Number(text);
}

function portNumber(text, flag) {
  const port = Number(text);
  if (!/^\d+$/.test(text) || port > 65535) throw new Error(`${flag} must be a port number from 0 to 65535, got ${JSON.stringify(text)}`);
  return port;
}

async function main() {
  let options;
  try {
    options = parseOptions(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`${error.message}\n${USAGE}\n`);
    return 2;
  }
  if (options.help) {
    process.stdout.write(`${USAGE}\n`);
    return 0;
  }

  const running = [];
  const stop = async () => {
    for (const service of running.reverse()) await service.close();
  };
  try {
    const fake = await startFakeDiscord({ port: options.port, host: options.host, clientId: options.clientId, rpcOrigins: options.rpcOrigins });
    running.push(fake);
    if (options.chaosSeed !== null) fake.setChaos({ seed: options.chaosSeed });
    const tokenService = options.tokenPort === null
      ? null
      : await startTokenService({ port: options.tokenPort, host: options.host, grants: fake.grants, certDir: options.certDir });
    if (tokenService !== null) running.push(tokenService);
    const control = await startControlServer({ port: options.controlPort, host: options.host, fake, tokenService });
    running.push(control);

    process.stdout.write(`${JSON.stringify({
      rpc: fake.url,
      rpcPort: fake.port,
      control: control.url,
      controlPort: control.port,
      tokenService: tokenService && { origin: tokenService.origin, port: tokenService.port, caCert: tokenService.certificates.caCert },
    })}\n`);
  } catch (error) {
    process.stderr.write(`fake-discord: ${error.message}\n`);
    await stop();
    return 1;
  }

  await new Promise((resolve) => {
    process.once('SIGINT', resolve);
    process.once('SIGTERM', resolve);
  });
  await stop();
  return 0;
}

process.exitCode = await main();
