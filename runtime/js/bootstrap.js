(function (config, names) {
  // `config`: what this page learns (its label, facility values); `names`:
  // what the bridge goes by (the message handler, the delivery handler, the
  // page global, the drag-region attribute), as the application names them.
  'use strict';
  if (window[names.global]) return;

  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[names.handler];

  // Page functions the shell may call back (event listeners), by id.
  var callbacks = new Map();
  var nextCallbackId = 1;
  function transformCallback(fn) {
    var id = nextCallbackId++;
    callbacks.set(id, fn);
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Message channels: the shell numbers each channel's messages from 0; they
  // are handed to `onmessage` strictly in that order.
  var channels = new Map();
  var nextChannelId = 1;
  function Channel() {
    var id = nextChannelId++;
    Object.defineProperty(this, 'id', { value: id, enumerable: true });
    this.onmessage = function () {};
    Object.defineProperty(this, '__next', { value: 0, writable: true });
    Object.defineProperty(this, '__pending', { value: new Map() });
    channels.set(id, this);
  }
  Channel.prototype.toJSON = function () {
    return '__CHANNEL__:' + this.id;
  };

  function bytesToBase64(bytes) {
    var binary = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  // JSON.stringify writes a lone UTF-16 surrogate (half of a pair, say from a
  // member name cut in two) as an escape such as "\ud800", which no JSON
  // reader takes as text: the shell would refuse the whole message. Each one
  // becomes U+FFFD, as a UTF-8 encoder writes it. Pairs are never escaped, and
  // an escaped backslash is matched whole so that its "u" is never read as one.
  var LONE_SURROGATE_ESCAPE = /\\\\|\\u[dD][89a-fA-F][0-9a-fA-F]{2}/g;
  function withoutLoneSurrogates(json) {
    if (json.indexOf('\\u') === -1) return json;
    return json.replace(LONE_SURROGATE_ESCAPE, function (escape) {
      return escape === '\\\\' ? escape : '\\ufffd';
    });
  }

  function invoke(cmd, args) {
    var message;
    if (args instanceof ArrayBuffer) {
      message = { cmd: cmd, bytes: bytesToBase64(new Uint8Array(args)) };
    } else if (ArrayBuffer.isView(args)) {
      message = { cmd: cmd, bytes: bytesToBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    } else {
      message = { cmd: cmd, args: args === undefined ? {} : args };
    }
    if (!handler) return Promise.reject('the shell is not reachable from this page');
    var text;
    try {
      text = withoutLoneSurrogates(JSON.stringify(message));
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return handler.postMessage(text).then(function (replyText) {
      var reply = JSON.parse(replyText);
      if (reply.ok) return reply.value;
      throw reply.error;
    }, function (error) {
      throw error && error.message !== undefined ? error.message : String(error);
    });
  }

  // Events for the page's listeners, [[handlerId, event], ...] in delivery
  // order; a listener that throws does not keep the later events from theirs.
  function deliverEvents(events) {
    for (var i = 0; i < events.length; i++) {
      var fn = callbacks.get(events[i][0]);
      if (!fn) continue;
      try {
        fn(events[i][1]);
      } catch (e) {
        console.error(e);
      }
    }
  }

  function handOver(channelId, seq, message) {
    var channel = channels.get(channelId);
    if (!channel) return;
    channel.__pending.set(seq, message);
    while (channel.__pending.has(channel.__next)) {
      var next = channel.__pending.get(channel.__next);
      channel.__pending.delete(channel.__next);
      channel.__next += 1;
      try {
        channel.onmessage(next);
      } catch (e) {
        console.error(e);
      }
    }
  }

  // What the shell has for this page comes as the answer to a standing
  // request: the text [[[handlerId, event], ...], [[channelId, seq, message], ...]].
  // The page asks again once it has handed an answer on, so whatever comes
  // meanwhile arrives together in the next. A request the shell lets go
  // unanswered (its document was replaced) may come back empty: the page
  // then asks again. A refused request ends the asking.
  var deliveries = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[names.deliveries];
  function takeDeliveries() {
    deliveries.postMessage(null).then(function (answerText) {
      if (answerText === undefined) return takeDeliveries();
      try {
        var answer = JSON.parse(answerText);
        deliverEvents(answer[0]);
        for (var i = 0; i < answer[1].length; i++) handOver(answer[1][i][0], answer[1][i][1], answer[1][i][2]);
      } catch (e) {
        console.error(e);
      }
      takeDeliveries();
    }, function () {});
  }

  var api = {
    invoke: invoke,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    Channel: Channel,
    metadata: Object.freeze({
      currentWindow: Object.freeze({ label: config.label }),
      currentWebview: Object.freeze({ label: config.label })
    }),
    os: Object.freeze(config.os)
  };
  Object.defineProperty(window, names.global, { value: Object.freeze(api), enumerable: false });
  if (deliveries) takeDeliveries();

  // The page cannot close its own window: windows are only hidden by the shell.
  window.close = function () {};

  // A link meant for a new window opens with the system's default handler: the
  // web view itself never opens windows. Only web, mail and phone addresses go.
  var FORWARDED_LINK = /^(https?:\/\/|mailto:|tel:)/i;
  function forwardedHref(event) {
    if (event.defaultPrevented || event.button !== 0) return null;
    var target = event.target;
    var link = target && typeof target.closest === 'function' ? target.closest('a') : null;
    if (!link || typeof link.href !== 'string' || link.getAttribute('target') !== '_blank') return null;
    return FORWARDED_LINK.test(link.href) ? link.href : null;
  }
  // A left press on an element that itself carries the drag-region marker (not
  // on an unmarked child) moves the window; a double press asks to toggle
  // maximise instead. A refusal is written once, as it is.
  var DRAG_REGION = names.dragRegion;
  function onDragRegionPress(event) {
    var target = event.target;
    if (event.button !== 0 || !target || typeof target.hasAttribute !== 'function' || !target.hasAttribute(DRAG_REGION)) return;
    var cmd = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(cmd, { label: config.label }).catch(function (error) {
      console.warn(String(error));
    });
  }

  if (typeof window.addEventListener === 'function') {
    window.addEventListener('mousedown', onDragRegionPress);
    window.addEventListener('click', function (event) {
      var href = forwardedHref(event);
      if (href === null) return;
      event.preventDefault();
      invoke('plugin:shell|open', { path: href }).catch(function (error) {
        console.error('the link could not be opened: ' + error);
      });
    });
  }
})