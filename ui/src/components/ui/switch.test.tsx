// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { expect, it, vi } from "vitest";

import { Switch } from "./switch";

it("a click anywhere on the row toggles and reports the new state", () => {
  const seen = vi.fn();
  function Harness() {
    const [on, setOn] = useState(false);
    return <Switch checked={on} onChange={(next) => (seen(next), setOn(next))} label="Use Custom ICC Profile" />;
  }
  render(<Harness />);
  fireEvent.click(screen.getByText("Use Custom ICC Profile"));
  fireEvent.click(screen.getByText("Use Custom ICC Profile"));
  expect(seen.mock.calls).toEqual([[true], [false]]);
  expect((screen.getByRole("switch") as HTMLInputElement).checked).toBe(false);
});
