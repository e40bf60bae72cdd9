// Turns what the user does over the video into input messages: pointer moves, presses and
// releases as fractions of the picture, wheel steps as "scroll", the host's named keys, typed
// and composed text (through a hidden text field, so input methods work), paste and copy.
import { BUTTONS, input } from './wire.js';
import { contentRect, toFractions } from './letterbox.js';

// Browser key names the host knows (its key map uses the same names); everything else that
// produces characters is sent as text.
export const NAMED_KEYS = new Set([
  'Backspace', 'Enter', 'Escape', 'Tab', 'Delete', 'Home', 'End',
  'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
]);

// One wheel step on the host (one click of a wheel) per this many pixels, lines or pages.
const PIXELS_PER_STEP = 100;
const LINES_PER_STEP = 3;

export class InputCapture {
  // send(text, { droppable }) delivers one message; onCopyRequested() runs when the user asks
  // for the host's clipboard with the keyboard.
  constructor({ stage, video, keySink, send, onCopyRequested }) {
    this.stage = stage;
    this.video = video;
    this.keySink = keySink;
    this.send = send;
    this.onCopyRequested = onCopyRequested;
    this.enabled = false;
    this.held = new Set();
    this.pendingMove = null;
    this.moveFrame = 0;
    this.wheel = { x: 0, y: 0 };
    this.composing = false;
    this.listen();
  }

  setEnabled(enabled) {
    this.enabled = enabled;
    if (!enabled) {
      this.held.clear();
      this.pendingMove = null;
      this.wheel = { x: 0, y: 0 };
    }
  }

  focus() {
    this.keySink.focus({ preventScroll: true });
  }

  // Fractions for a pointer event, or null while there is no picture to point at.
  locate(event) {
    const box = this.video.getBoundingClientRect();
    const rect = contentRect(box.width, box.height, this.video.videoWidth, this.video.videoHeight);
    if (!rect) return null;
    return toFractions(event.clientX - box.left, event.clientY - box.top, rect);
  }

  listen() {
    const stage = this.stage;
    stage.addEventListener('contextmenu', (e) => e.preventDefault());
    stage.addEventListener('pointermove', (e) => this.onPointerMove(e));
    stage.addEventListener('pointerdown', (e) => this.onPointerDown(e));
    stage.addEventListener('pointerup', (e) => this.onPointerUp(e));
    stage.addEventListener('pointercancel', (e) => this.onPointerUp(e));
    stage.addEventListener('wheel', (e) => this.onWheel(e), { passive: false });

    const sink = this.keySink;
    sink.addEventListener('keydown', (e) => this.onKeyDown(e));
    sink.addEventListener('compositionstart', () => { this.composing = true; });
    sink.addEventListener('compositionend', (e) => {
      this.composing = false;
      if (e.data) this.sendText(e.data);
      sink.value = '';
    });
    sink.addEventListener('input', (e) => {
      if (this.composing || e.isComposing) return;
      if (e.inputType && e.inputType.startsWith('insert') && e.data) this.sendText(e.data);
      sink.value = '';
    });
    sink.addEventListener('paste', (e) => {
      e.preventDefault();
      const text = e.clipboardData ? e.clipboardData.getData('text/plain') : '';
      if (this.enabled && text) this.send(input.pasteText(text));
    });
  }

  onPointerMove(e) {
    if (!this.enabled) return;
    const at = this.locate(e);
    if (!at || (!at.inside && this.held.size === 0)) return;
    // One move per animation frame is plenty; presses flush it first so order is kept.
    this.pendingMove = at;
    if (!this.moveFrame) {
      this.moveFrame = requestAnimationFrame(() => {
        this.moveFrame = 0;
        this.flushMove();
      });
    }
  }

  flushMove() {
    if (!this.pendingMove) return;
    const { x, y } = this.pendingMove;
    this.pendingMove = null;
    this.send(input.mouseMove(x, y), { droppable: true });
  }

  onPointerDown(e) {
    this.focus();
    if (!this.enabled) return;
    const button = BUTTONS[e.button];
    const at = this.locate(e);
    if (!button || !at || !at.inside) return;
    e.preventDefault();
    this.stage.setPointerCapture(e.pointerId);
    this.flushMove();
    this.held.add(button);
    this.send(input.mouseDown(at.x, at.y, button));
  }

  onPointerUp(e) {
    const button = BUTTONS[e.button];
    if (!this.enabled || !button || !this.held.has(button)) return;
    const at = this.locate(e);
    this.held.delete(button);
    if (!at) return;
    this.flushMove();
    this.send(input.mouseUp(at.x, at.y, button));
  }

  onWheel(e) {
    if (!this.enabled) return;
    e.preventDefault();
    const per = e.deltaMode === WheelEvent.DOM_DELTA_PIXEL ? PIXELS_PER_STEP
      : e.deltaMode === WheelEvent.DOM_DELTA_LINE ? LINES_PER_STEP : 1;
    // Small touchpad deltas add up until they make a whole step.
    this.wheel.x += e.deltaX / per;
    this.wheel.y += e.deltaY / per;
    const dx = Math.trunc(this.wheel.x);
    const dy = Math.trunc(this.wheel.y);
    if (dx === 0 && dy === 0) return;
    this.wheel.x -= dx;
    this.wheel.y -= dy;
    this.flushMove();
    this.send(input.scroll(dx, dy));
  }

  onKeyDown(e) {
    if (!this.enabled || this.composing || e.isComposing || e.keyCode === 229) return;
    const shortcut = e.ctrlKey || e.metaKey;
    if (shortcut && !e.altKey && (e.key === 'c' || e.key === 'C')) {
      e.preventDefault();
      this.onCopyRequested();
      return;
    }
    if (shortcut) return;  // Ctrl+V reaches the paste handler; other shortcuts stay the browser's
    if (NAMED_KEYS.has(e.key)) {
      e.preventDefault();
      this.send(input.key(e.key));
    }
    // Characters arrive through the input event, composed or not.
  }

  sendText(text) {
    if (!this.enabled) return;
    this.flushMove();
    this.send(input.text(text));
  }
}
