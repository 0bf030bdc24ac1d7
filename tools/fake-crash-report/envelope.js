// The crash-report service's envelope format: a header line of JSON, then
// items, each a header line of JSON and a payload. A payload whose item header
// gives a `length` is that many bytes (it may hold line feeds or binary data);
// otherwise it runs to the next line feed.

const JSON_PAYLOADS = new Set(['event', 'transaction', 'session', 'sessions', 'client_report', 'replay_event', 'span', 'log']);

function readLine(bytes, start) {
  const end = bytes.indexOf(0x0a, start);
  return end === -1 ? [bytes.subarray(start), bytes.length] : [bytes.subarray(start, end), end + 1];
}

function parseJson(bytes, what) {
  try {
    return JSON.parse(bytes.toString('utf8'));
  } catch (error) {
    throw new Error(`${what} is not JSON: ${error.message}`);
  }
}

/** Parses one envelope: {header, items: [{header, payload}]}; JSON payloads parsed, others kept as Buffers. */
export function parseEnvelope(body) {
  const bytes = Buffer.from(body);
  let [line, offset] = readLine(bytes, 0);
  const header = parseJson(line, 'the envelope header');
  const items = [];
  while (offset < bytes.length) {
    [line, offset] = readLine(bytes, offset);
    if (line.length === 0) continue;
    const itemHeader = parseJson(line, `the header of item ${items.length}`);
    let payload;
    if (typeof itemHeader.length === 'number') {
      if (offset + itemHeader.length > bytes.length) {
        throw new Error(`item ${items.length} announces ${itemHeader.length} bytes, ${bytes.length - offset} remain`);
      }
      payload = bytes.subarray(offset, offset + itemHeader.length);
      offset += itemHeader.length;
      if (bytes[offset] === 0x0a) offset += 1;
    } else {
      [payload, offset] = readLine(bytes, offset);
    }
    const parsed = JSON_PAYLOADS.has(itemHeader.type) ? parseJson(payload, `the ${itemHeader.type} payload`) : Buffer.from(payload);
    items.push({ header: itemHeader, payload: parsed });
  }
  return { header, items };
}
