// A stand-in for the web view's audio engine that records what is scheduled, and a
// hand-driven clock, for testing the sound code in Node.

export class FakeParam {
  constructor(value = 0) {
    this.value = value;
    this.events = [];
  }

  setValueAtTime(v, t) { this.events.push(['set', v, t]); this.value = v; return this; }

  linearRampToValueAtTime(v, t) { this.events.push(['linear', v, t]); return this; }

  exponentialRampToValueAtTime(v, t) {
    // As in the browsers: an exponential ramp cannot reach or cross zero.
    if (!(v > 0)) throw new RangeError(`exponential ramp to ${v}`);
    this.events.push(['exp', v, t]);
    return this;
  }

  setTargetAtTime(v, t, tau) { this.events.push(['target', v, t, tau]); return this; }

  cancelScheduledValues(t) { this.events.push(['cancel', t]); return this; }
}

class FakeNode {
  constructor(ctx, kind) {
    this.ctx = ctx;
    this.kind = kind;
    this.outputs = [];
    this.disconnected = false;
    ctx.nodes.push(this);
  }

  connect(target) {
    this.outputs.push(target);
    if (target instanceof FakeNode) target.inputs = (target.inputs || 0) + 1;
    return target;
  }

  disconnect() { this.disconnected = true; this.outputs = []; }
}

class FakeSource extends FakeNode {
  start(t = 0) { this.startedAt = t; }

  stop(t = 0) { this.stoppedAt = t; }
}

export class FakeAudioContext {
  static created = [];

  constructor({ sampleRate = 44100 } = {}) {
    this.sampleRate = sampleRate;
    this.currentTime = 0;
    this.state = 'running';
    this.nodes = [];
    this.resumes = 0;
    this.suspends = 0;
    this.decode = async () => ({ duration: 0.5, decoded: true });
    this.destination = new FakeNode(this, 'destination');
    FakeAudioContext.created.push(this);
  }

  createGain() { const n = new FakeNode(this, 'gain'); n.gain = new FakeParam(1); return n; }

  createOscillator() {
    const n = new FakeSource(this, 'oscillator');
    n.type = 'sine';
    n.frequency = new FakeParam(440);
    n.detune = new FakeParam(0);
    return n;
  }

  createBiquadFilter() {
    const n = new FakeNode(this, 'biquad');
    n.type = 'lowpass';
    n.frequency = new FakeParam(350);
    n.Q = new FakeParam(1);
    n.gain = new FakeParam(0);
    return n;
  }

  createBufferSource() { const n = new FakeSource(this, 'buffer'); n.buffer = null; return n; }

  createBuffer(channels, length, rate) {
    const data = new Float32Array(length);
    return { numberOfChannels: channels, length, sampleRate: rate, duration: length / rate, getChannelData: () => data };
  }

  decodeAudioData(data) { return this.decode(data); }

  resume() { this.resumes++; this.state = 'running'; return Promise.resolve(); }

  suspend() { this.suspends++; this.state = 'suspended'; return Promise.resolve(); }

  of(kind) { return this.nodes.filter((n) => n.kind === kind); }
}

export function fakeClock() {
  let now = 0;
  let seq = 0;
  const timers = new Map();
  const clock = {
    now: () => now,
    setTimeout(fn, ms) {
      const id = ++seq;
      timers.set(id, { at: now + Math.max(0, ms), fn });
      return id;
    },
    clearTimeout(id) { timers.delete(id); },
    pending: () => timers.size,
    advance(ms) {
      const until = now + ms;
      for (;;) {
        let next = null;
        for (const [id, timer] of timers) if (timer.at <= until && (!next || timer.at < next[1].at)) next = [id, timer];
        if (!next) break;
        timers.delete(next[0]);
        now = next[1].at;
        next[1].fn();
      }
      now = until;
    },
  };
  return clock;
}

export const settle = () => new Promise((resolve) => setImmediate(resolve));
