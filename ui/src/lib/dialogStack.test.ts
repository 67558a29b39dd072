import { describe, expect, it, vi } from "vitest";

import { DialogStack } from "./dialogStack";

describe("the stack of open dialogs", () => {
  it("dismisses the topmost only, and a dialog taken off is never dismissed", () => {
    const stack = new DialogStack();
    const manager = vi.fn();
    const question = vi.fn();
    const list = vi.fn();
    stack.push(manager);
    const removeQuestion = stack.push(question);
    const removeList = stack.push(list);

    expect(stack.dismissTopmost()).toBe(true);
    expect([list.mock.calls.length, question.mock.calls.length, manager.mock.calls.length]).toEqual([1, 0, 0]);
    removeList();
    expect(stack.dismissTopmost()).toBe(true);
    expect([question.mock.calls.length, manager.mock.calls.length]).toEqual([1, 0]);

    // Taken off out of order (the question closed by its own button) and twice: harmless.
    removeQuestion();
    removeQuestion();
    expect(stack.isEmpty()).toBe(false);
    stack.dismissTopmost();
    expect(manager).toHaveBeenCalledTimes(1);
  });

  it("with nothing open, nothing is dismissed", () => {
    const stack = new DialogStack();
    expect(stack.isEmpty()).toBe(true);
    expect(stack.dismissTopmost()).toBe(false);
  });
});
