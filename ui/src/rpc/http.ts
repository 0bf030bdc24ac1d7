import { http, type FetchClientConfig } from "@/bridge";

export interface ShellFetchOptions {
  method?: string;
  body?: string;
  headers?: HeadersInit;
  connectTimeout?: number;
  maxRedirections?: number;
  proxy?: unknown;
  signal?: AbortSignal;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

/**
 * A web-style fetch carried by the shell's HTTP facility instead of the web
 * view's own network access. Any status comes back as a response.
 */
export async function fetch(url: string, options: ShellFetchOptions = {}): Promise<Response> {
  const { signal, connectTimeout, maxRedirections, proxy, ...requestInit } = options;
  if (signal?.aborted === true) throw "Request canceled";

  const request = new Request(url, { method: requestInit.method, body: requestInit.body, headers: requestInit.headers });
  const bytes = new Uint8Array(await request.arrayBuffer());

  const headers: Array<[string, string]> = [...new Headers(requestInit.headers ?? {})];
  for (const [name, value] of request.headers) {
    if (!headers.some(([present]) => present === name)) headers.push([name, value]);
  }

  const clientConfig: FetchClientConfig = {
    method: request.method,
    url: request.url,
    headers,
    data: bytes.length === 0 ? null : Array.from(bytes),
  };
  if (connectTimeout !== undefined) clientConfig.connectTimeout = connectTimeout;
  if (maxRedirections !== undefined) clientConfig.maxRedirections = maxRedirections;
  if (proxy !== undefined) clientConfig.proxy = proxy;

  const rid = await http.fetch(clientConfig);
  const head = await http.fetchSend(rid);
  const body = await http.fetchReadBody(head.rid);

  const hasBody = body.length > 0 && !NULL_BODY_STATUSES.has(head.status);
  const response = new Response(hasBody ? new Uint8Array(body) : null, {
    status: head.status,
    statusText: head.statusText,
    headers: head.headers,
  });
  Object.defineProperty(response, "url", { value: head.url });
  return response;
}
