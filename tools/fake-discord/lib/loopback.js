const LOOPBACK_HOSTS = ['127.0.0.1', '::1', 'localhost'];

/** The fakes serve this machine only; any other address is refused. */
export function requireLoopback(host) {
  if (!LOOPBACK_HOSTS.includes(host)) {
    throw new Error(`host must be a loopback address (${LOOPBACK_HOSTS.join(', ')}), got ${JSON.stringify(host)}`);
  }
  return host;
}

/** Resolves once the server listens; rejects with the listen error (for example EADDRINUSE). */
export function listen(server, port, host) {
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    return Promise.reject(new TypeError(`port must be an integer from 0 to 65535, got ${JSON.stringify(port)}`));
  }
  return new Promise((resolve, reject) => {
    const onError = (error) => reject(error);
    server.once('error', onError);
    server.listen(port, requireLoopback(host), () => {
      server.off('error', onError);
      resolve(server.address().port);
    });
  });
}

/** Stops accepting, drops every open connection, and resolves when the server is closed. */
export function closeServer(server) {
  return new Promise((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections?.();
  });
}
