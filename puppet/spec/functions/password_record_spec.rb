# frozen_string_literal: true

require 'spec_helper'

describe 'cvclientcfg::password_record', needs_utf8_tool: false do
  {
    ';A=1;cvuser_pwd=x' => 2,
    ';;A=1;;;CVUSER_PWD' => 2,
    { 'A' => 1, 'B' => 2 } => nil,
    { 'CVUSER_PWD' => 'x' } => 1,
    ';NOTE=CVUSER_PWD=not a key' => nil,
    ';=CVUSER_PWD' => nil,
    '' => nil,
    ';' => nil,
  }.each do |declaration, position|
    it "gives #{position.inspect} for #{declaration.inspect}" do
      is_expected.to run.with_params(declaration).and_return(position)
    end
  end
end

describe 'cvclientcfg::declaration_keys', needs_utf8_tool: false do
  # Every separator, also those that mean more in a regular expression.
  ['\\', ']', '[', '^', '-', '.', '|', '*', '(', ' ', "\n", '€', '='].each do |separator|
    it "splits records at #{separator.inspect}" do
      declaration = "#{separator}A=1#{separator}#{separator}B#{separator}C=x=y#{separator}"
      keys = separator == '=' ? ['A', '1', 'B', 'C', 'x', 'y'] : ['A', 'B', 'C']
      is_expected.to run.with_params(declaration).and_return(keys)
    end
  end
end
